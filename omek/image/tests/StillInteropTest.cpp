// Still-image files that outside tools write and read: files ffmpeg writes
// (bmp, targa without run-length, sgi, raw tiff, png, mjpeg, exr) open with
// the right pixel type and decode as ffmpeg decodes them; oiiotool reads
// the BMP, TGA, SGI, TIFF and OpenEXR files we write with our sizes and
// values, and ffmpeg and mediainfo read the 8-bit ones.

#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The samples oiiotool reads ("--dumpdata"), the first three channels of
// each pixel in pixel order, as it prints them.
std::vector<double> OiioValues(const std::string& path)
{
    // Stays empty when the tool prints no pixel lines, for instance when it reports an error, so
    // the caller's check on the count fails before any sample is indexed.
    std::vector<double> values;
    std::istringstream lines(RunTool("oiiotool --dumpdata '" + path + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("): ");
        if (line.find("Pixel (") == std::string::npos || at == std::string::npos)
            continue;
        // Skips the three characters "): ", which leaves the samples that follow the pixel's
        // coordinates.
        std::istringstream samples(line.substr(at + 3));
        double v = 0;
        // Stops after three numbers, so an alpha sample never shifts the next pixel out of its
        // place at 3 * i. A line with fewer numbers adds fewer values.
        for (int c = 0; c < 3 && samples >> v; ++c)
            values.push_back(v);
    }
    return values;
}

// gtest builds a new fixture for each test. Members are destroyed in reverse order, so dir goes
// before modules.
class StillInteropTest : public ::testing::Test {
protected:
    imagetest::Modules modules;
    qemtest::TempDir dir;
};

}  // namespace

// For each case ffmpeg encodes a generated picture, then decodes that same file to raw samples.
// Our reader's pixels are compared with that decode rather than with the source picture, so what
// the encoder lost, as in the JPEG, does not count as a difference.
TEST_F(StillInteropTest, FilesOfFfmpegOpenAndDecodeAsFfmpegDecodes)
{
    // Width and height differ, so a reader that swaps them fails the size checks.
    const int w = 40, h = 18;
    struct Case {
        const char* file;
        const char* encode;    // ffmpeg output options
        int pixel;
        const char* reference;  // ffmpeg's decode: rgb24, rgba, gray, rgb48le or gbrpf32le
        int tolerance;          // in the reference's units
    } cases[] = {
        { "a.bmp", "-pix_fmt bgr24", 1, "rgb24", 0 },
        { "b.bmp", "-pix_fmt bgra", 12, "rgba", 0 },
        { "a.tga", "-pix_fmt bgr24 -rle 0", 16, "rgb24", 0 },
        { "b.tga", "-pix_fmt bgra -rle 0", 17, "rgba", 0 },
        { "c.tga", "-pix_fmt gray -rle 0", 31, "gray", 0 },
        { "a.sgi", "-pix_fmt rgb24 -rle 0", 35, "rgb24", 0 },
        { "b.sgi", "-pix_fmt rgb24 -rle 1", 35, "rgb24", 0 },
        { "c.sgi", "-pix_fmt rgba -rle 1", 35, "rgba", 0 },
        { "d.sgi", "-pix_fmt rgb48be -rle 1", 36, "rgb48le", 0 },
        { "e.sgi", "-pix_fmt rgb48be -rle 0", 36, "rgb48le", 0 },
        { "a.tif", "-pix_fmt rgb24 -compression_algo raw", 10, "rgb24", 0 },
        { "b.tif", "-pix_fmt rgba -compression_algo raw", 11, "rgba", 0 },
        { "c.tif", "-pix_fmt rgb48le -compression_algo raw", 25, "rgb48le", 0 },
        { "d.tif", "-pix_fmt gray -compression_algo raw", 31, "gray", 0 },
        { "a.png", "-pix_fmt rgb24", 153, "rgb24", 0 },
        { "b.png", "-pix_fmt rgba", 153, "rgba", 0 },
        { "c.png", "-pix_fmt rgb48be", 153, "rgb48le", 0 },
        { "a.jpg", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2", 48, "rgb24", 12 },
        { "a.exr", "-pix_fmt gbrpf32le", 145, "gbrpf32le", 1 },  // halves: 64ths of 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        // testsrc is a picture ffmpeg generates itself, so the test needs no input file; one frame
        // makes a still.
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                " -frames:v 1 " + c.encode + " '" + name + "' 2>&1");
        std::unique_ptr<OmekIo> clip(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        // An ASSERT ends the whole test, including the cases after this one, because the code
        // below uses clip. The EXPECT checks let the loop go on.
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false)) << (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
        EXPECT_EQ(clip->mPixel, c.pixel);
        EXPECT_EQ(clip->mX, w);
        EXPECT_EQ(clip->mY, h);

        const std::string ref = std::string(c.reference);
        RunTool("ffmpeg -v error -y -i '" + name + "' -f rawvideo -pix_fmt " + ref + " '" + name + ".raw' 2>&1");
        const std::string raw = qemtest::ReadFile(name + ".raw");
        // Gray has one sample per pixel and rgba four; the other three references have three.
        const int channels = ref == "gray" ? 1 : (ref == "rgba" ? 4 : 3);
        const int bytes = ref == "rgb48le" ? 2 : (ref == "gbrpf32le" ? 4 : 1);
        // For rgb24 this is 40 * 18 * 3 * 1 = 2160 bytes, for gbrpf32le 8640. A failed or short
        // decode stops here, before expected() reads raw by computed offsets.
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(w) * h * channels * bytes);
        // The reference's sample k (R, G, B, A) of pixel i, in 16 bits.
        auto expected = [&](int i, int k) -> double {
            // Read as unsigned, since a plain char may be signed and would turn bytes above 127
            // negative.
            const auto* r = reinterpret_cast<const unsigned char*>(raw.data());
            if (ref == "gbrpf32le") {
                // gbrpf32le stores whole planes in the order G, B, R, so red (k = 0) is plane 2,
                // green plane 0 and blue plane 1.
                const int plane = k == 0 ? 2 : k - 1;
                float f;
                // Copied byte by byte because raw's bytes carry no alignment promise for a float.
                std::memcpy(&f, r + 4 * (static_cast<std::size_t>(plane) * w * h + i), 4);
                // Clamped to 0..1 first, as the 16-bit samples it is compared with cannot hold
                // anything outside that range.
                return std::min(1.0f, std::max(0.0f, f)) * 65535.0;
            }
            // Low byte first: the bytes 0x34, 0x12 give 0x1234.
            if (bytes == 2)
                return r[2 * (3 * i + k)] | r[2 * (3 * i + k) + 1] << 8;
            // One-byte references come back as 0..255, not widened to 16 bits; the comparison
            // below reduces our sample instead. A gray sample stands for R, G and B alike.
            return r[channels * i + (channels == 1 ? 0 : k)];
        };
        // Four 16-bit samples per pixel, whatever the file holds: 2880 values here, passed to
        // LoadImage as 5760 bytes.
        std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h * 4);
        QemCore::Blob temp;
        int x = 0, y = 0, ext = 0;
        // A second instance loads the picture by file name, apart from clip, which was opened as a
        // sequence.
        std::unique_ptr<OmekIo> reader(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        ASSERT_TRUE(reader->LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext,
                                      reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2), &x,
                                      &y, temp));
        // Alpha is compared only where the reference carries it.
        const int components = channels == 4 ? 4 : 3;
        // Only the largest difference is kept, so a bad file gives one failure instead of one per
        // sample.
        double worst = 0;
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < components; ++k) {
                const double got = image[static_cast<std::size_t>(4 * i + k)];
                const double want = expected(i, k);
                // For 8-bit references only the high byte counts: 0xABCD becomes 0xAB, whatever
                // the low byte. For EXR a difference of 64 in 65535 counts as 1, which is about
                // two steps of a half float just below 1.0. The 16-bit integer references are
                // compared exactly.
                const double diff = bytes == 1 ? std::fabs(std::floor(got / 256) - want)
                                               : std::fabs(got - want) / (ref == "gbrpf32le" ? 64.0 : 1.0);
                worst = std::max(worst, diff);
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Writes one 16-bit picture in each format and has oiiotool report its size and samples. This
// catches errors that our own reader and writer might share.
TEST_F(StillInteropTest, OiiotoolReadsWhatWeWrite)
{
    // With an odd width a 24-bit BMP row has 63 bytes and is padded to 64, so a mistake in row
    // padding shows up.
    const int w = 21, h = 9;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    struct Case {
        const char* file;
        const char* options;
        const char* info;  // in oiiotool's description
        int shift;         // bits of the picture's samples the file keeps are v >> shift
    } cases[] = {
        { "o.bmp", "pixel=1", "3 channel, uint8 bmp", 8 },
        { "o.tga", "pixel=16", "3 channel, uint8 targa", 8 },
        { "o.sgi", "pixel=35", "3 channel, uint8 sgi", 8 },
        { "p.sgi", "pixel=36", "3 channel, uint16 sgi", 0 },
        { "o.tif", "pixel=10", "3 channel, uint8 tiff", 8 },
        { "p.tif", "pixel=26", "3 channel, uint16 tiff", 0 },
        { "o.exr", "pixel=180", "3 channel, half openexr", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        std::unique_ptr<OmekIo> writer(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        QemCore::Blob temp;
        // The size is in bytes: four 16-bit samples make 8 bytes per pixel, 1512 in all.
        ASSERT_TRUE(writer->SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                      reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        const std::string info = RunTool("oiiotool --info '" + name + "' 2>&1");
        // The run of spaces is part of the match, since oiiotool pads the numbers to a fixed
        // width.
        EXPECT_NE(info.find("21 x    9"), std::string::npos) << info;
        const bool exr = std::string(c.file).find(".exr") != std::string::npos;
        if (!exr) {
            EXPECT_NE(info.find(c.info), std::string::npos) << info;
        }
        const std::vector<double> values = OiioValues(name);
        // 21 * 9 * 3 = 567 values; the loop below relies on this count.
        ASSERT_EQ(values.size(), static_cast<std::size_t>(w * h * 3));
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k) {
                // The picture has four samples per pixel and values has three, hence the two
                // strides. With shift 8 a sample of 0xAB12 must be read back as 0xAB, with shift 0
                // unchanged.
                const double want = picture[static_cast<std::size_t>(i * 4 + k)] >> c.shift;
                const double got = values[static_cast<std::size_t>(i * 3 + k)];
                if (exr) {
                    // oiiotool prints half samples as fractions of 1.0, so they are scaled up
                    // first. The allowance of 32 is about one half-float step just below 1.0
                    // (65535 / 2048).
                    ASSERT_NEAR(got * 65535.0, want, 32) << i << " " << k;
                } else {
                    ASSERT_EQ(got, want) << i << " " << k;
                }
            }
    }
}

// ffmpeg must give back the high byte of each colour sample exactly, and mediainfo must name the
// format. The cases with alpha are compared in R, G and B only.
TEST_F(StillInteropTest, FfmpegAndMediainfoReadWhatWeWrite)
{
    const int w = 21, h = 9;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    struct Case {
        const char* file;
        const char* options;
        const char* format;  // mediainfo's format name (null: mediainfo knows none)
    } cases[] = {
        { "f.bmp", "pixel=1", "Format                                   : Bitmap" },
        { "g.bmp", "pixel=12", "Format                                   : Bitmap" },
        { "h.bmp", "pixel=1,padding=0", "Format                                   : Bitmap" },
        { "f.tga", "pixel=16", "Format                                   : TGA" },
        { "g.tga", "pixel=17", "Format                                   : TGA" },
        { "f.sgi", "pixel=35", nullptr },
        { "f.tif", "pixel=10", "Format                                   : TIFF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        std::unique_ptr<OmekIo> writer(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        QemCore::Blob temp;
        ASSERT_TRUE(writer->SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                      reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        // Destroys the writer before other programs open the file, so nothing it still holds can
        // affect what they read.
        writer.reset();
        // The pixels arrive on standard output together with any error text, so a complaint
        // changes the length and the check below prints it.
        const std::string rgb =
            RunTool("ffmpeg -v error -i '" + name + "' -f rawvideo -pix_fmt rgb24 - 2>&1");
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w * h * 3)) << rgb;
        // The cast to unsigned char matters: as a signed char, a byte of 200 would be -56 and
        // could not equal the picture's value.
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(static_cast<unsigned char>(rgb[static_cast<std::size_t>(i * 3 + k)]),
                          picture[static_cast<std::size_t>(i * 4 + k)] >> 8)
                    << i << " " << k;
        if (!c.format)
            continue;
        const std::string info = RunTool("mediainfo '" + name + "' 2>&1");
        // The whole padded line is matched, so the name must stand in the Format field and not
        // just somewhere in the report.
        EXPECT_NE(info.find(c.format), std::string::npos) << info;
    }
}
