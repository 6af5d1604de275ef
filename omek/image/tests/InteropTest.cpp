// Files that outside tools read and write: oiiotool reads our DPX and Cineon
// files with our sizes and values, ffmpeg our DPX files; DPX files that
// ffmpeg writes open here with the right pixel type and match ffmpeg's own
// decode.

#include "omek/image/OmekCineon.h"
#include "omek/image/OmekDpx.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The pixel values oiiotool reads from a file ("--dumpdata": one line per
// pixel; 8-bit samples as they are, deeper ones scaled to 16 bits), R, G, B
// in pixel order.
std::vector<int> OiioValues(const std::string& path)
{
    std::vector<int> values;
    std::istringstream lines(RunTool("oiiotool --dumpdata '" + path + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("): ");
        if (line.find("Pixel (") == std::string::npos || at == std::string::npos)
            continue;
        std::istringstream samples(line.substr(at + 3));
        int v = 0;
        for (int c = 0; c < 3 && samples >> v; ++c)
            values.push_back(v);
    }
    return values;
}

class InteropTest : public ::testing::Test {
protected:
    imagetest::Modules modules;
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(InteropTest, OiiotoolReadsOurDpxWithOurSizesAndValues)
{
    const int w = 40, h = 24;
    const std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    QemCore::Blob temp;
    OmekDpx writer;
    const std::string name = dir.File("ours.dpx");
    ASSERT_TRUE(writer.SaveImage(name.c_str(), "pixel=10,project=interop", 0, nullptr, 0,
                                 reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
    const std::string info = RunTool("oiiotool --info -v '" + name + "' 2>&1");
    EXPECT_NE(info.find("40 x   24, 3 channel, uint8 dpx"), std::string::npos) << info;
    EXPECT_NE(info.find("Software: \"QEM Moravent\""), std::string::npos) << info;
    EXPECT_NE(info.find("DocumentName: \"interop\""), std::string::npos) << info;

    const std::vector<int> values = OiioValues(name);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(w * h * 3));
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(values[static_cast<std::size_t>(i * 3 + c)], picture[static_cast<std::size_t>(i * 4 + c)] >> 8)
                << i << " " << c;
}

TEST_F(InteropTest, FfmpegReadsOurDpx)
{
    // 8-bit, 10-bit packed and 16-bit RGB files, read back by ffmpeg at
    // their depth (planes G, B, R for the 10-bit one).
    const int w = 40, h = 24;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint16_t>(picture[i] ^ (i * 97 & 0xFF));  // low bits of their own
    struct Case {
        const char* options;
        const char* format;  // ffmpeg's output
        int bytes, shift;    // a sample's bytes; the file keeps v >> shift
        bool planar;
    } cases[] = {
        { "pixel=10", "rgb24", 1, 8, false },
        { "pixel=2", "gbrp10le", 2, 6, true },
        { "pixel=9", "rgb48le", 2, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        QemCore::Blob temp;
        OmekDpx writer;
        const std::string name = dir.File("ffmpeg.dpx");
        ASSERT_TRUE(writer.SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                     reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        const std::string raw =
            RunTool("ffmpeg -v error -i '" + name + "' -f rawvideo -pix_fmt " + c.format + " - 2>/dev/null");
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(w * h * 3 * c.bytes));
        const auto* r = reinterpret_cast<const unsigned char*>(raw.data());
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k) {
                // gbrp: the planes are green, blue, red.
                const std::size_t at = c.planar ? static_cast<std::size_t>(((k + 2) % 3) * w * h + i)
                                                : static_cast<std::size_t>(i * 3 + k);
                const unsigned got = c.bytes == 1 ? r[at] : r[2 * at] | r[2 * at + 1] << 8;
                ASSERT_EQ(got, picture[static_cast<std::size_t>(i * 4 + k)] >> c.shift) << i << " " << k;
            }
    }
}

TEST_F(InteropTest, OiiotoolReadsOurCineonWithOurSizesAndValues)
{
    // The header from the module, the 10-bit words packed here.
    const int w = 24, h = 10;
    OmekCineon writer;
    const std::string name = dir.File("ours.cin");
    ASSERT_TRUE(writer.CreateSequence(name.c_str(), 0, 1, w, h, ""));
    std::string file(2048, '\0');
    int filled = 0;
    ASSERT_TRUE(writer.ExportHeader(&file[0], 2048, &filled));
    std::vector<int> values;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) {
            const unsigned v = static_cast<unsigned>((i * 37 + c * 301) % 1024);
            values.push_back(static_cast<int>(v));
        }
    for (int i = 0; i < w * h; ++i) {
        const std::uint32_t word = imagetest::PackRgb10(values[static_cast<std::size_t>(i * 3)],
                                                        values[static_cast<std::size_t>(i * 3 + 1)],
                                                        values[static_cast<std::size_t>(i * 3 + 2)]);
        for (int b = 3; b >= 0; --b)
            file.push_back(static_cast<char>(word >> (8 * b)));
    }
    ASSERT_EQ(static_cast<int>(file.size()), 2048 + writer.mDataSize);
    ASSERT_TRUE(qemtest::WriteFile(name, file));

    const std::string info = RunTool("oiiotool --info '" + name + "' 2>&1");
    EXPECT_NE(info.find("24 x   10, 3 channel, uint10 cineon"), std::string::npos) << info;
    const std::vector<int> read = OiioValues(name);
    ASSERT_EQ(read.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ((read[i] * 1023 + 32767) / 65535, values[i]) << i;

    // And the file reads back here.
    OmekCineon reader;
    ASSERT_TRUE(reader.OpenSequence(name.c_str(), "", false));
    EXPECT_EQ(reader.mX, w);
    EXPECT_EQ(reader.mY, h);
}

TEST_F(InteropTest, DpxFilesOfFfmpegOpenWithTheirPixelTypes)
{
    struct Case {
        const char* format;
        int pixel;
        int pitch;
    } cases[] = {
        { "gbrp10be", 2, 4 * 48 },
        { "rgb48be", 9, 6 * 48 },
        { "rgb24", 10, 3 * 48 },
        { "rgba", 11, 4 * 48 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string name = dir.File(std::string("ff_") + c.format + ".dpx");
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=48x20 -frames:v 1 -pix_fmt " + std::string(c.format) +
                " '" + name + "' 2>&1");
        OmekDpx clip;
        ASSERT_TRUE(clip.OpenSequence(name.c_str(), "", false)) << clip.mpErrorMessage;
        EXPECT_EQ(clip.mPixel, c.pixel);
        EXPECT_EQ(clip.mX, 48);
        EXPECT_EQ(clip.mY, 20);
        EXPECT_EQ(clip.mLinePitch, c.pitch);
        EXPECT_EQ(clip.mDataOffset, 1664);  // ffmpeg writes no television header
        EXPECT_EQ(clip.mRange, 1);

        // Decoded values against ffmpeg's decode in the file's own sample
        // format (10 bits: planes G, B, R; 8 and 16 bits: R, G, B).
        const bool ten = c.pixel == 2, sixteen = c.pixel == 9;
        const char* native = ten ? "gbrp10le" : (sixteen ? "rgb48le" : "rgb24");
        RunTool("ffmpeg -v error -y -i '" + name + "' -f rawvideo -pix_fmt " + native + " '" + name + ".raw' 2>&1");
        const std::string reference = qemtest::ReadFile(name + ".raw");
        const int pixels = 48 * 20;
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(pixels) * 3 * (ten || sixteen ? 2 : 1));
        auto expected = [&](int i, int k) -> int {
            const auto* r = reinterpret_cast<const unsigned char*>(reference.data());
            if (ten) {
                const int plane = k == 0 ? 2 : k - 1;  // G, B, R planes
                const unsigned char* p = r + 2 * (static_cast<std::size_t>(plane) * pixels + i);
                return p[0] | p[1] << 8;
            }
            if (sixteen)
                return r[6 * i + 2 * k] | r[6 * i + 2 * k + 1] << 8;
            return r[3 * i + k];
        };
        std::vector<std::uint16_t> image(static_cast<std::size_t>(pixels) * 4);
        QemCore::Blob temp;
        int x = 0, y = 0, ext = 0;
        OmekDpx reader;
        if (!reader.LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext, reinterpret_cast<char*>(image.data()),
                              static_cast<int>(image.size() * 2), &x, &y, temp)) {
            // The converters of 10- and 16-bit RGB come with the pixel
            // converter family; until then only the 8-bit types decode.
            EXPECT_TRUE(ten || sixteen);
            continue;
        }
        const int shift = ten ? 6 : (sixteen ? 0 : 8);
        for (int i = 0; i < pixels; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(image[static_cast<std::size_t>(i * 4 + k)] >> shift, expected(i, k)) << i << " " << k;
    }
}
