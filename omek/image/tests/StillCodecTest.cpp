// PNG, JPEG and OpenEXR image files: header analysis, decoding into the
// internal image, the refusal to write PNG and JPEG, the OpenEXR layers and
// properties, its frame reads and writes and its layer channel names.

#include "omek/image/OmekExr.h"
#include "omek/image/OmekJpeg.h"
#include "omek/image/OmekPng.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Matches by substring, so a test names only the part of a log line it cares about and ignores
// whatever stands around it. The capture has to exist before the call under test runs; the callers
// declare it first and query it afterwards.
bool Logged(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& line : capture.OmekTexts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// PNG files built here: chunks with their CRC, rows deflated with filter 0.

std::string Be32(std::uint32_t v)
{
    // PNG stores its integers with the most significant byte first. Each cast keeps only the low 8
    // bits of the shifted value, so 258 gives 00 00 01 02. The braces build the string from four
    // separate chars, which keeps the zero bytes that a C string would end at.
    return { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v) };
}

// The length field counts the data alone, while the CRC runs over the type and the data. An empty
// chunk such as IEND therefore has length 0 but still a CRC, and takes 12 bytes in the file.
std::string Chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return Be32(static_cast<std::uint32_t>(data.size())) + body + Be32(crc);
}

// Rows come already packed as the file stores them: one byte per grey sample at depth 8, or four
// 2-bit indices in one byte at depth 2. Nothing checks their length against w, depth and
// colorType, so the caller has to keep them consistent. Chunks passed in extra land between IHDR
// and IDAT, where PLTE and tRNS must stand.
std::string Png(int w, int h, int depth, int colorType, const std::vector<std::string>& rows,
                const std::string& extra = "")
{
    std::string ihdr = Be32(static_cast<std::uint32_t>(w)) + Be32(static_cast<std::uint32_t>(h));
    ihdr += static_cast<char>(depth);
    ihdr += static_cast<char>(colorType);
    // The three closing bytes of IHDR are the compression, filter and interlace methods. All are
    // 0, so the rows follow each other without interlacing.
    ihdr += std::string(3, '\0');
    std::string raw;
    // Each row needs its own leading filter byte. Adding a char to a std::string prepends that one
    // byte, so a row of 4 bytes puts 5 into the stream.
    for (const std::string& row : rows)
        raw += '\0' + row;
    // compressBound gives the worst-case size. compress then overwrites size with the number of
    // bytes really used, and the resize below cuts the slack, which would otherwise end up inside
    // IDAT.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + extra + Chunk("IDAT", packed) +
           Chunk("IEND", "");
}

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

}  // namespace

TEST(PngTest, AnalysisAndImport)
{
    // One distinct value per pixel, so that a wrong row order, row stride or column shows up in
    // the samples checked below.
    const std::string grey = Png(4, 2, 8, 0, { std::string("\x10\x20\x30\x40", 4), std::string("\x50\x60\x70\x80", 4) });
    OmekPng clip;
    ASSERT_TRUE(clip.AnalyzeHeader(grey.data(), 0, static_cast<int>(grey.size()), nullptr));
    EXPECT_EQ(clip.GetSampling(), 400);
    EXPECT_EQ(clip.mLinePitch, 4);
    EXPECT_EQ(clip.mPixel, 153);
    EXPECT_TRUE(clip.mVariableFrameSize);
    EXPECT_EQ(clip.mErrorBits.bits, 0u);
    // Four 16-bit samples per pixel: 4 x 2 x 4 samples are 32, or the 64 bytes passed as the
    // buffer size.
    std::vector<std::uint16_t> image(4 * 2 * 4);
    ASSERT_TRUE(OmekPng::ImportPng(reinterpret_cast<char*>(image.data()), 64, grey.data(),
                                   static_cast<int>(grey.size()), 4, 2, false));
    // An 8-bit sample moves to the high byte, 0x10 becoming 0x1000, and grey is repeated in R, G
    // and B. The file has no alpha, so the fourth sample reads fully opaque.
    EXPECT_EQ(image[0], 0x1000);
    EXPECT_EQ(image[1], 0x1000);
    EXPECT_EQ(image[2], 0x1000);
    EXPECT_EQ(image[3], 0xFFFF);
    // A row is 16 samples long, so this is the first sample of pixel 3 in the second row: 0x80 in
    // the file, 0x8000 here.
    EXPECT_EQ(image[16 + 4 * 3], 0x8000);
    // Bottom-up puts the first image row last.
    ASSERT_TRUE(OmekPng::ImportPng(reinterpret_cast<char*>(image.data()), 64, grey.data(),
                                   static_cast<int>(grey.size()), 4, 2, true));
    EXPECT_EQ(image[0], 0x5000);

    // A palette with tRNS: RGBA of 8 bits, whatever the index depth.
    const std::string palette =
        Png(4, 1, 2, 3, { std::string("\x1B", 1) }, Chunk("PLTE", std::string(12, '\x55')) + Chunk("tRNS", "\x80"));
    // The index byte 0x1B is 00 01 10 11 in binary, so the four pixels use entries 0 to 3 of the
    // 12-byte palette. The single tRNS byte gives an alpha to entry 0 only; PNG treats entries
    // without one as opaque.
    OmekPng pal;
    ASSERT_TRUE(pal.AnalyzeHeader(palette.data(), 0, static_cast<int>(palette.size()), nullptr));
    int colour = 0, alpha = 0;
    EXPECT_TRUE(pal.GetBitDepths(&colour, &alpha));
    EXPECT_EQ(pal.GetSampling(), 4444);
    EXPECT_EQ(colour, 8);
    EXPECT_EQ(alpha, 8);

    // 16-bit RGBA rows arrive unchanged (in machine order).
    const std::string deep = Png(1, 1, 16, 6, { std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8) });
    OmekPng rgba;
    ASSERT_TRUE(rgba.AnalyzeHeader(deep.data(), 0, static_cast<int>(deep.size()), nullptr));
    // One pixel of four 2-byte samples.
    EXPECT_EQ(rgba.mLinePitch, 8);
    std::vector<std::uint16_t> px(4);
    ASSERT_TRUE(OmekPng::ImportPng(reinterpret_cast<char*>(px.data()), 8, deep.data(), static_cast<int>(deep.size()),
                                   1, 1, false));
    EXPECT_EQ(px, (std::vector<std::uint16_t>{ 0x1234, 0x5678, 0x9ABC, 0xDEF0 }));

    // A header cut inside IHDR, and a clip of another size, fail cleanly.
    QemLog::Capture capture;
    OmekPng cut;
    // 20 bytes hold the 8-byte signature, the length and type of IHDR and the 4 bytes of the
    // width, so the data ends before the height. The failure is reported through the log and the
    // return value, while mErrorBits stays 0.
    EXPECT_FALSE(cut.AnalyzeHeader(grey.data(), 0, 20, nullptr));
    EXPECT_TRUE(Logged(capture, "longjmp() call detected"));
    EXPECT_TRUE(Logged(capture, "Read Error: truncated data"));
    EXPECT_EQ(cut.mErrorBits.bits, 0u);
    // 2 x 4 has as many pixels as the real 4 x 2 and fits the same buffer, so only a comparison of
    // width and height can refuse it.
    EXPECT_FALSE(OmekPng::ImportPng(reinterpret_cast<char*>(image.data()), 64, grey.data(),
                                    static_cast<int>(grey.size()), 2, 4, false));
    EXPECT_TRUE(Logged(capture, "iwidth != width || height != iheight"));
}

// At the file's own depth: the rows as the file holds them after palette and
// grey expansion, which the internal image widens (8-bit samples v << 8,
// 16-bit ones as they are, A 0xFFFF without alpha).
TEST(PngTest, FileDepthRowsAreTheInternalImageBeforeWidening)
{
    // rowBytes is the expected length of one expanded row. Grey becomes three channels, so 4
    // pixels take 12 bytes; the palette with tRNS becomes four channels, 16 bytes; RGB of 16 bits
    // takes 2 x 3 x 2 = 12.
    struct Case {
        const char* name;
        std::string file;
        int width, height, rowBytes;
    } cases[] = {
        { "grey 8", Png(4, 2, 8, 0, { std::string("\x10\x20\x30\x40", 4), std::string("\x50\x60\x70\x80", 4) }), 4, 2, 12 },
        { "palette of 2 bits with tRNS",
          Png(4, 1, 2, 3, { std::string("\x1B", 1) }, Chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12)) + Chunk("tRNS", "\x80")),
          4, 1, 16 },
        { "RGB 8", Png(2, 2, 8, 2, { std::string("\x01\x02\x03\x04\x05\x06", 6), std::string("\xF1\xF2\xF3\xF4\xF5\xF6", 6) }), 2, 2, 6 },
        { "RGBA 16", Png(1, 2, 16, 6, { std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8), std::string(8, '\x7F') }), 1, 2, 8 },
        { "RGB 16", Png(2, 1, 16, 2, { std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x01\x02\x03\x04", 12) }), 2, 1, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> rows(static_cast<std::size_t>(c.rowBytes) * c.height);
        int rowBytes = 0;
        ASSERT_TRUE(OmekPng::ImportPngAtFileDepth(reinterpret_cast<char*>(rows.data()), static_cast<int>(rows.size()),
                                                  c.file.data(), static_cast<int>(c.file.size()), c.width, c.height,
                                                  &rowBytes));
        // Has to stop the case on a mismatch, because the channel count and the sample offsets
        // below are derived from this value.
        ASSERT_EQ(rowBytes, c.rowBytes);
        std::vector<std::uint16_t> image(static_cast<std::size_t>(c.width) * c.height * 4);
        ASSERT_TRUE(OmekPng::ImportPng(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2),
                                       c.file.data(), static_cast<int>(c.file.size()), c.width, c.height, false));
        // Recovers the layout from the bytes per pixel. 8-bit files give 3 or 4 and 16-bit files 6
        // or 8, so anything above 4 means two bytes per sample: 6 gives 3 channels, 8 gives 4.
        const int channels = rowBytes / c.width > 4 ? rowBytes / c.width / 2 : rowBytes / c.width;
        const bool wide = rowBytes / c.width / channels == 2;
        for (int p = 0; p < c.width * c.height; ++p)
            for (int k = 0; k < 4; ++k) {
                // Stays in force for the alpha of files that have only three channels.
                std::uint16_t expected = 0xFFFF;
                if (k < channels) {
                    // The offset counts samples first and scales to bytes last: pixel 1, sample 2
                    // of a 16-bit RGB row is (1 x 3 + 2) x 2 = byte 10.
                    const unsigned char* sample = rows.data() + (static_cast<std::size_t>(p) * channels + k) * (wide ? 2 : 1);
                    std::uint16_t v = sample[0];
                    // The two bytes are copied as a machine-order value, so this also requires the
                    // file-depth rows to have left PNG's big-endian order. memcpy avoids reading a
                    // uint16_t through a byte pointer.
                    if (wide)
                        std::memcpy(&v, sample, 2);
                    expected = wide ? v : static_cast<std::uint16_t>(v << 8);
                }
                EXPECT_EQ(image[static_cast<std::size_t>(p) * 4 + k], expected) << "pixel " << p << " sample " << k;
            }
    }
    QemLog::Capture capture;
    // The grey picture needs 2 rows of 12 bytes, so 8 bytes cannot hold it. Starting rowBytes at
    // -1 shows that the failing call itself sets it to 0.
    std::vector<char> small(8);
    int rowBytes = -1;
    EXPECT_FALSE(OmekPng::ImportPngAtFileDepth(small.data(), 8, cases[0].file.data(),
                                               static_cast<int>(cases[0].file.size()), 4, 2, &rowBytes));
    EXPECT_EQ(rowBytes, 0);
}

TEST(PngTest, SequencesKeepTheirFrames)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%04d.png", i);
        // Frame i is filled with the grey value 10 x i, which makes 0, 10 and 20, so a loaded
        // picture tells which file it came from.
        ASSERT_TRUE(qemtest::WriteFile(dir.File(name), Png(2, 1, 8, 0, { std::string(2, static_cast<char>(10 * i)) })));
    }
    OmekPng clip;
    ASSERT_TRUE(clip.OpenSequence(dir.File("s%04d.png").c_str(), 0, 3, "", false));
    EXPECT_EQ(clip.mClipCount, 3);
    std::vector<std::uint16_t> image(2 * 4);
    QemCore::Blob temp;
    int x = 0, y = 0, ext = 0;
    // No file name is given: frame 2 is found through the sequence opened above. The 16 bytes are
    // two pixels of four 16-bit samples, and the value 20 expected below belongs to the third file
    // alone.
    ASSERT_TRUE(clip.LoadImage(nullptr, nullptr, 2, nullptr, 0, &ext, reinterpret_cast<char*>(image.data()), 16, &x,
                               &y, temp));
    EXPECT_EQ(image[0], 20 << 8);
}

TEST(PngTest, AsBmp32AndNoWriting)
{
    const std::string rgb = Png(2, 2, 8, 2, { std::string("\x01\x02\x03\x04\x05\x06", 6),
                                              std::string("\x07\x08\x09\x0A\x0B\x0C", 6) });
    // Room for 512 bytes before the pixels and for 2 x 2 pixels of 4 bytes.
    std::vector<unsigned char> out(512 + 16);
    ASSERT_TRUE(OmekPng::ImportPngAsBmp32(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
                                          rgb.data(), static_cast<int>(rgb.size()), 2, 2, false));
    EXPECT_EQ(out[0], 'B');
    // The pixel offset of a BMP is a little-endian number starting at byte 10, so 0 followed by 2
    // reads as 2 x 256 = 512. Byte 28 holds the bits per pixel.
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(out[11], 2);  // pixel data at 512
    EXPECT_EQ(out[28], 32);
    // BMP rows run bottom-up and pixels are stored as B, G, R, A. The first stored row is
    // therefore the picture's second one, with 07 08 09 turned into 9, 8, 7 and an opaque 255
    // added.
    const std::vector<unsigned char> lastRow(out.begin() + 512, out.begin() + 520);
    EXPECT_EQ(lastRow, (std::vector<unsigned char>{ 9, 8, 7, 255, 12, 11, 10, 255 }));

    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture capture;
    std::vector<std::uint16_t> picture = imagetest::Picture8(4, 4);
    for (const char* name : { "x.png", "x.jpg" }) {
        // The writer's class is chosen from the file extension, so the loop takes both formats
        // through the same factory and the same SaveImage call.
        std::unique_ptr<OmekIo> writer(OmekIo::New(OmekIo::GetType(name, nullptr)));
        ASSERT_TRUE(writer);
        QemCore::Blob temp;
        // 128 bytes are exactly 4 x 4 pixels of four 16-bit samples, so the refusal cannot come
        // from the buffer size. The log texts checked after the loop show that it comes from
        // CreateHeader.
        EXPECT_FALSE(writer->SaveImage(dir.File(name).c_str(), "", 0, nullptr, 0,
                                       reinterpret_cast<const char*>(picture.data()), 128, 4, 4, temp));
    }
    EXPECT_TRUE(Logged(capture, "OmekPng::CreateHeader - not implemented yet"));
    EXPECT_TRUE(Logged(capture, "OmekJpeg::CreateHeader - not implemented yet"));
}

namespace {

// A JPEG file (JFIF) of w x h: colour from ffmpeg; grey (one component)
// from oiiotool, over a grey picture of ffmpeg's.
std::string FfmpegJpeg(const qemtest::TempDir& dir, const std::string& name, int w, int h, bool grey)
{
    const std::string path = dir.File(name);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (grey) {
        // The grey picture goes through a PNG, from which oiiotool takes channel 0 alone, so that
        // the JPEG is written with a single component.
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + " -frames:v 1 -pix_fmt gray '" + path +
                ".png' 2>&1");
        RunTool("oiiotool '" + path + ".png' --ch 0 -o '" + path + "' 2>&1");
    } else {
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + " -frames:v 1 -pix_fmt yuvj420p '" + path +
                "' 2>&1");
    }
    // The tools' output is dropped above, so a tool that fails is noticed only through the bytes
    // returned here. Tests that patch or compare the file check its size first.
    return qemtest::ReadFile(path);
}

}  // namespace

TEST(JpegTest, AnalysisOfJfifAndExif)
{
    qemtest::TempDir dir;
    const std::string jfif = FfmpegJpeg(dir, "a.jpg", 64, 32, false);
    ASSERT_GT(jfif.size(), 100u);
    // The byte offsets used below hold only when the APP0 segment comes first, right after the
    // start marker. The explicit length of 5 keeps the closing zero of the identifier in the
    // comparison.
    ASSERT_EQ(jfif.substr(6, 5), std::string("JFIF\0", 5));

    // Returns a copy with a changed JFIF header: byte 11 is the major version, byte 13 the density
    // units, and bytes 14 to 17 the x and y densities, high byte first. The picture data stays the
    // same, so each variant still describes 64 x 32 pixels.
    auto patched = [&](int units, int x, int y, int major) {
        std::string f = jfif;
        f[11] = static_cast<char>(major);
        f[13] = static_cast<char>(units);
        f[14] = static_cast<char>(x >> 8);
        f[15] = static_cast<char>(x);
        f[16] = static_cast<char>(y >> 8);
        f[17] = static_cast<char>(y);
        return f;
    };
    // EXIF: the APP0 segment replaced by an APP1 "Exif" one.
    const int app0 = (static_cast<unsigned char>(jfif[4]) << 8 | static_cast<unsigned char>(jfif[5])) + 4;
    // The length in bytes 4 and 5 counts itself but not the marker, so adding 4 for the two
    // markers before it gives the first byte after APP0: 16 gives offset 20. The new segment's
    // 0x10 covers the length field, the 6 identifier bytes and 8 zeros. The literal is split
    // before Exif because the E would otherwise be read as another hex digit of \x10.
    const std::string exif = std::string("\xFF\xD8\xFF\xE1\x00\x10""Exif\0\0", 12) + std::string(8, '\0') +
                             jfif.substr(static_cast<std::size_t>(app0));
    // filled is the number of bytes offered to the analysis, with 0 meaning the whole file. For
    // densities of 72 x 144 the expected aspect depends on the unit: per inch, the denser
    // direction has the shorter pixels, giving 144:72, while without units the two numbers are the
    // ratio itself, 72:144. A density of 0 gives no aspect at all but is still accepted.
    struct Case {
        const char* name;
        std::string file;
        int filled;
        bool accepted;
        int aspectX, aspectY;
        std::uint32_t verdict;
        const char* message;
    } cases[] = {
        { "dots per inch", patched(1, 72, 144, 1), 0, true, 144, 72, 0x04, nullptr },
        { "no units", patched(0, 72, 144, 1), 0, true, 72, 144, 0x04, nullptr },
        { "density 0", patched(2, 0, 144, 1), 0, true, 0, 0, 0x04, nullptr },
        { "JFIF 2.0", patched(1, 72, 72, 2), 0, false, 0, 0, 0x20, "invalid header (not JFIF version 1.x)" },
        { "EXIF", exif, 0, true, 0, 0, 0x04, nullptr },
        { "19 bytes", jfif, 19, false, 0, 0, 0x01, nullptr },
        { "a PNG", Png(1, 1, 8, 0, { std::string(1, '\0') }), 20, false, 0, 0, 0, "invalid header (not JFIF|EXIF)" },
        { "cut in the frame header", jfif.substr(0, 160), 0, false, 0, 0, 0x01, "unsupported header" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekJpeg clip;
        const int filled = c.filled ? c.filled : static_cast<int>(c.file.size());
        EXPECT_EQ(clip.AnalyzeHeader(c.file.data(), 0, filled, nullptr), c.accepted);
        EXPECT_EQ(clip.mErrorBits.bits, c.verdict);
        // A null message means that the case makes no claim about the text, not that the text must
        // be null.
        if (c.message)
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        // The accepted cases are all made from the one 64 x 32 colour file, so size, pitch and
        // matrix are the same for each and only the aspect varies.
        if (c.accepted) {
            EXPECT_EQ(clip.mX, 64);
            EXPECT_EQ(clip.mY, 32);
            EXPECT_EQ(clip.mPixel, 48);
            EXPECT_EQ(clip.mLinePitch, 3 * 64);
            EXPECT_EQ(clip.mAspectX, c.aspectX);
            EXPECT_EQ(clip.mAspectY, c.aspectY);
            EXPECT_EQ(clip.mMatrix, 601);
        }
    }
}

TEST(JpegTest, ImportIntoTheInternalImage)
{
    qemtest::TempDir dir;
    // Grey: R = G = B = v x 257, compared with ffmpeg's decode.
    const std::string grey = FfmpegJpeg(dir, "g.jpg", 32, 16, true);
    RunTool("ffmpeg -v error -y -i '" + dir.File("g.jpg") + "' -f rawvideo -pix_fmt gray '" + dir.File("g.raw") +
            "' 2>&1");
    const std::string reference = qemtest::ReadFile(dir.File("g.raw"));
    // Guards the comparison below against a missing or short reference, which would be read out of
    // bounds.
    ASSERT_EQ(reference.size(), 32u * 16u);
    std::vector<std::uint16_t> image(32 * 16 * 4);
    ASSERT_TRUE(OmekJpeg::Import(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2),
                                 grey.data(), static_cast<int>(grey.size()), 32, 16));
    for (int i = 0; i < 32 * 16; ++i) {
        const std::uint16_t v = image[static_cast<std::size_t>(4 * i)];
        // Multiplying by 257 repeats a byte in both halves of the sample, 0x80 becoming 0x8080. A
        // remainder of 0 proves that form, and the division by 257 below gets the byte back. The
        // difference of 1 leaves room for decoders that round differently.
        ASSERT_EQ(v % 257, 0);
        ASSERT_EQ(image[static_cast<std::size_t>(4 * i + 1)], v);
        ASSERT_EQ(image[static_cast<std::size_t>(4 * i + 2)], v);
        ASSERT_EQ(image[static_cast<std::size_t>(4 * i + 3)], 0xFFFF);
        ASSERT_NEAR(v / 257, static_cast<unsigned char>(reference[static_cast<std::size_t>(i)]), 1) << i;
    }
    // 640 wide into a 720-wide clip: the rest of each line black, opaque.
    const std::string wide = FfmpegJpeg(dir, "w.jpg", 640, 8, false);
    // Filled with a value that is neither black nor opaque, so the columns past 640 pass only if
    // the import writes them.
    std::vector<std::uint16_t> clip(720 * 8 * 4, 0x1234);
    ASSERT_TRUE(OmekJpeg::Import(reinterpret_cast<char*>(clip.data()), static_cast<int>(clip.size() * 2), wide.data(),
                                 static_cast<int>(wide.size()), 720, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 640; x < 720; ++x) {
            const std::uint16_t* p = &clip[static_cast<std::size_t>((y * 720 + x) * 4)];
            // The OR is 0 only when R, G and B are all 0.
            ASSERT_EQ(p[0] | p[1] | p[2], 0);
            ASSERT_EQ(p[3], 0xFFFF);
        }
    // An empty input and a cut file.
    EXPECT_FALSE(OmekJpeg::Import(reinterpret_cast<char*>(clip.data()), static_cast<int>(clip.size() * 2),
                                  wide.data(), 0, 720, 8));
    // Half of the file still counts as success, unlike the empty input above. Only the return
    // value is checked, not what the missing part looks like.
    EXPECT_TRUE(OmekJpeg::Import(reinterpret_cast<char*>(clip.data()), static_cast<int>(clip.size() * 2), wide.data(),
                                 static_cast<int>(wide.size() / 2), 720, 8));
}

// At the file's own depth: the bytes the internal image widens (v x 257),
// for grey and colour files and for a clip wider than the picture (the rest
// of each line black).
TEST(JpegTest, FileDepthRowsAreTheInternalImageBeforeWidening)
{
    qemtest::TempDir dir;
    // width and height are those of the clip, not of the picture. The last two files are both 40 x
    // 8: one goes into a clip with 16 more columns and 2 more lines, the other into one with only
    // 5 lines.
    struct Case {
        const char* name;
        std::string file;
        int width, height;
    } cases[] = {
        { "grey", FfmpegJpeg(dir, "g.jpg", 32, 16, true), 32, 16 },
        { "colour", FfmpegJpeg(dir, "c.jpg", 48, 24, false), 48, 24 },
        { "wider clip, more lines", FfmpegJpeg(dir, "w.jpg", 40, 8, false), 56, 10 },
        { "fewer lines", FfmpegJpeg(dir, "s.jpg", 40, 8, false), 40, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), 100u);
        const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
        // The filler 0x77 would show up as 0x7777 in the comparison below, while the other buffer
        // starts at 0. Areas beyond the picture therefore match only if the file-depth import
        // blackens them itself.
        std::vector<unsigned char> rgb(pixels * 3, 0x77);
        ASSERT_TRUE(OmekJpeg::ImportAtFileDepth(reinterpret_cast<char*>(rgb.data()), static_cast<int>(rgb.size()),
                                                c.file.data(), static_cast<int>(c.file.size()), c.width, c.height));
        std::vector<std::uint16_t> image(pixels * 4);
        ASSERT_TRUE(OmekJpeg::Import(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2),
                                     c.file.data(), static_cast<int>(c.file.size()), c.width, c.height));
        // The file-depth rows have three components per pixel and the internal image four, hence
        // the different strides. Alpha has no counterpart in the rows and is not compared.
        for (std::size_t i = 0; i < pixels; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(image[4 * i + static_cast<std::size_t>(k)], rgb[3 * i + static_cast<std::size_t>(k)] * 257)
                    << "pixel " << i << " component " << k;
    }
    QemLog::Capture capture;
    // The grey file also comes out as three components, so 32 x 16 pixels need 1536 bytes and 10
    // are refused.
    std::vector<char> small(10);
    EXPECT_FALSE(OmekJpeg::ImportAtFileDepth(small.data(), 10, cases[0].file.data(),
                                             static_cast<int>(cases[0].file.size()), 32, 16));
}

// ---------------------------------------------------------------------------
// OpenEXR

TEST(ExrTest, LayerChannelNames)
{
    // The dot is added whenever the layer is not empty, even if the layer already ends in one or
    // the channel is empty: "beauty." and "A" give two dots, and "left" alone gives "left.".
    struct Case {
        const char* layer;
        const char* channel;
        const char* expected;
    } cases[] = {
        { "", "R", "R" }, { "diffuse", "RY", "diffuse.RY" }, { "beauty.", "A", "beauty..A" }, { "left", "", "left." },
    };
    for (const Case& c : cases) {
        OmekExr clip;
        clip.mLayer = c.layer;
        EXPECT_EQ(clip.LayerChannelName(c.channel), c.expected);
    }
    // Small counts leave one out, 4 giving 3 and 2 giving 1, while 16 gives no more than 8.
    EXPECT_EQ(OmekExr::ThreadCountFor(16), 8);
    EXPECT_EQ(OmekExr::ThreadCountFor(2), 1);
    EXPECT_EQ(OmekExr::ThreadCountFor(4), 3);
    // Names map to OpenEXR's own compression numbers. The whole word up to a comma has to match,
    // in any case of letters: "zips" must not be taken for "zip", "zipx" is unknown and gives -1,
    // and "Piz,layer=x" stops at the comma. A plain number is passed through.
    EXPECT_EQ(OmekExr::ParseCompression("zip"), 3);
    EXPECT_EQ(OmekExr::ParseCompression("zips"), 2);
    EXPECT_EQ(OmekExr::ParseCompression("Piz,layer=x"), 4);
    EXPECT_EQ(OmekExr::ParseCompression("zipx"), -1);
    EXPECT_EQ(OmekExr::ParseCompression("9"), 9);
}

namespace {

// An OpenEXR file of half channels (name, x sampling, y sampling) over the
// display window 0..w-1 x 0..h-1 and the given data window.
void WriteExr(const std::string& path, int w, int h, const std::vector<std::tuple<std::string, int, int>>& channels,
              Imath::Box2i data = Imath::Box2i(), Imf::PixelType type = Imf::HALF)
{
    // A default Box2i is empty, which stands here for a data window equal to the display window.
    if (data.isEmpty())
        data = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
    Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1)), data);
    for (const auto& c : channels)
        header.channels().insert(std::get<0>(c), Imf::Channel(type, std::get<1>(c), std::get<2>(c)));
    Imf::OutputFile file(path.c_str(), header);
    const int dw = data.max.x - data.min.x + 1, dh = data.max.y - data.min.y + 1;
    Imf::FrameBuffer buffer;
    // Each sample is 0.5, which half and float both hold exactly, so the pixel type does not
    // change the expected picture. Planes of both types are made but only one set is used. They
    // have to live until writePixels, because the frame buffer keeps bare pointers into them.
    std::vector<std::vector<half>> hplanes(channels.size(), std::vector<half>(static_cast<std::size_t>(dw) * dh, half(0.5f)));
    std::vector<std::vector<float>> fplanes(channels.size(), std::vector<float>(static_cast<std::size_t>(dw) * dh, 0.5f));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const int xs = std::get<1>(channels[i]), ys = std::get<2>(channels[i]);
        char* base = type == Imf::HALF ? reinterpret_cast<char*>(hplanes[i].data()) : reinterpret_cast<char*>(fplanes[i].data());
        const std::size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
        // OpenEXR addresses samples by their absolute coordinates, so the base is moved back until
        // the window's first sample falls on the start of the plane. For a window starting at (2,
        // 1) and 4 wide, that is 2 + 1 x 4 = 6 samples, or 12 bytes of halves. Subsampled channels
        // count in their own, coarser grid.
        base -= (static_cast<std::ptrdiff_t>(data.min.x / xs) + static_cast<std::ptrdiff_t>(data.min.y / ys) * (dw / xs)) * size;
        buffer.insert(std::get<0>(channels[i]),
                      Imf::Slice(type, base, size, size * static_cast<std::size_t>(dw / xs), xs, ys));
    }
    file.setFrameBuffer(buffer);
    file.writePixels(dh);
}

}  // namespace

TEST(ExrTest, AnalysisOfChannelsAndLayers)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    // layer is the one the clip must end up with. With no option the first named layer wins, here
    // "left", and "layer=right" selects the other. layer0 is the unnamed layer and exists only if
    // there are channels without a prefix; named layers count from layer1.
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, int, int>> channels;
        const char* option;
        int sampling;
        bool yuv;
        int colour, alpha;
        const char* layer;
        std::vector<std::string> properties;  // present
        std::vector<std::string> absent;
    } cases[] = {
        { "RGBA", { { "R", 1, 1 }, { "G", 1, 1 }, { "B", 1, 1 }, { "A", 1, 1 } }, "", 4444, false, 16, 16, "",
          { "compression", "layer0", "layers" }, { "layer1" } },
        { "left and right", { { "left.R", 1, 1 }, { "left.G", 1, 1 }, { "left.B", 1, 1 }, { "right.R", 1, 1 },
                              { "right.G", 1, 1 }, { "right.B", 1, 1 } },
          "", 444, false, 16, 0, "left", { "layer1", "layer2", "layers" }, { "layer0" } },
        { "right chosen", { { "left.R", 1, 1 }, { "left.G", 1, 1 }, { "left.B", 1, 1 }, { "right.Y", 1, 1 } },
          "layer=right", 400, false, 16, 0, "right", {}, {} },
        { "luminance and chroma 4:2:0", { { "Y", 1, 1 }, { "RY", 2, 2 }, { "BY", 2, 2 } }, "", 420, true, 16, 0, "",
          {}, {} },
        { "Z only", { { "Z", 1, 1 } }, "", 0, false, 0, 0, "", {}, {} },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("e" + std::to_string(n++) + ".exr");
        WriteExr(path, 8, 4, c.channels);
        OmekExr clip;
        // A null message must not be streamed as a char pointer, hence the fallback to an empty
        // string.
        ASSERT_TRUE(clip.OpenSequence(path.c_str(), c.option, false)) << (clip.mpErrorMessage ? clip.mpErrorMessage.load() : "");
        EXPECT_EQ(clip.mX, 8);
        EXPECT_EQ(clip.mY, 4);
        EXPECT_EQ(clip.mPixel, 145);
        EXPECT_EQ(clip.GetSampling(), c.sampling);
        EXPECT_EQ(clip.IsYuv(), c.yuv);
        // Starting at -1 makes the expected zeros meaningful, such as both depths of the file with
        // only Z.
        int colour = -1, alpha = -1;
        clip.GetBitDepths(&colour, &alpha);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(clip.mLayer, c.layer);
        for (const std::string& p : c.properties) {
            std::string value;
            EXPECT_TRUE(clip.GetProperty(p.c_str(), value)) << p;
        }
        for (const std::string& p : c.absent) {
            std::string value;
            EXPECT_FALSE(clip.GetProperty(p.c_str(), value)) << p;
        }
        if (std::string(c.name) == "RGBA") {
            std::string value;
            ASSERT_TRUE(clip.GetProperty("layer0", value));
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            // The prefix contains no capital A, so the find below can succeed only on text after
            // it, where the channels are listed.
            EXPECT_EQ(value.rfind("layer=,layername=Default Layer,channels=[", 0), 0u) << value;
            EXPECT_NE(value.find("A"), std::string::npos);
            ASSERT_TRUE(clip.GetProperty("compression", value));
            EXPECT_EQ(value, "Zip (16 scanlines)");
        }
        if (std::string(c.name) == "left and right") {
            std::string value;
            ASSERT_TRUE(clip.GetProperty("layer1", value));
            EXPECT_EQ(value.rfind("layer=left,channels=[", 0), 0u) << value;
        }
        if (std::string(c.name) == "Z only") {
            // A file without usable channels still opens. The problem shows in the message, the
            // error bits and a sampling of 0, so callers cannot rely on the return value alone.
            EXPECT_STREQ(clip.mpErrorMessage, "unsupported channels");
            EXPECT_EQ(clip.mErrorBits.bits, 0x10u);
        }
    }
}

TEST(ExrTest, FramesAndDataWindows)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const int w = 8, h = 4;
    const std::vector<std::tuple<std::string, int, int>> rgba = { { "R", 1, 1 }, { "G", 1, 1 }, { "B", 1, 1 },
                                                                  { "A", 1, 1 } };
    // A smaller data window leaves the uncovered pixels 0.
    WriteExr(dir.File("small.exr"), w, h, rgba, Imath::Box2i(Imath::V2i(2, 1), Imath::V2i(5, 2)));
    OmekExr clip;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h * 4);
    QemCore::Blob temp;
    int x = 0, y = 0, ext = 0;
    // The name is given directly, with no OpenSequence before it. The window covers columns 2 to 5
    // of rows 1 and 2 of the 8 x 4 picture.
    ASSERT_TRUE(clip.LoadImage(dir.File("small.exr").c_str(), nullptr, 0, nullptr, 0, &ext,
                               reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2), &x, &y,
                               temp));
    // Pixel 0 lies outside the window, and its alpha is 0 as well: an uncovered pixel is
    // transparent, not opaque black.
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[3], 0);
    // Pixel (2, 1) is the first one the window covers. 0.5 comes out near 32768 on the 16-bit
    // scale.
    const std::uint16_t inside = image[(1 * w + 2) * 4];
    EXPECT_NEAR(inside, 32768, 64);

    // A larger data window fails the frame read.
    WriteExr(dir.File("large.exr"), w, h, rgba, Imath::Box2i(Imath::V2i(-1, 0), Imath::V2i(w - 1, h - 1)));
    // The window starts one column left of the display window, at x = -1, which is enough to be
    // refused.
    OmekExr large;
    QemLog::Capture capture;
    EXPECT_FALSE(large.LoadImage(dir.File("large.exr").c_str(), nullptr, 0, nullptr, 0, &ext,
                                 reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2), &x, &y,
                                 temp));
    EXPECT_TRUE(Logged(capture, "data window is bigger than display window"));

    // A buffer too small for the frame is a failure, not a zeroed frame.
    OmekExr direct;
    ASSERT_TRUE(direct.OpenSequence(dir.File("small.exr").c_str(), "", false));
    // GetFrame delivers four floats, 16 bytes per pixel, so this buffer is exactly one byte short.
    // The filler shows that a refused call leaves the start of the buffer as it was.
    std::vector<char> buffer(16 * w * h - 1, 'x');
    int ho = 0, hs = 0, d = 0, n = 0;
    EXPECT_FALSE(direct.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &d, &n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buffer[0], 'x');

    // At the file's own depth the frame is the halves GetFrame widens, and
    // needs half the room.
    std::vector<Imf::Rgba> halves(static_cast<std::size_t>(w) * h);
    // Halves take 8 bytes per pixel, 256 for the frame, and 255 are refused.
    EXPECT_FALSE(direct.GetFrameAtFileDepth(reinterpret_cast<char*>(halves.data()),
                                            static_cast<int>(halves.size() * sizeof(Imf::Rgba)) - 1));
    int pixel = -1;
    ASSERT_TRUE(direct.GetFrameAtFileDepth(reinterpret_cast<char*>(halves.data()),
                                           static_cast<int>(halves.size() * sizeof(Imf::Rgba)), &pixel));
    EXPECT_EQ(pixel, 176);
    std::vector<float> floats(static_cast<std::size_t>(w) * h * 4);
    ASSERT_TRUE(direct.GetFrame(reinterpret_cast<char*>(floats.data()), static_cast<int>(floats.size() * 4), &ho, &hs,
                                &d, &n));
    // Each half has an exact float value, so the two reads can be compared for equality without a
    // tolerance.
    for (std::size_t i = 0; i < halves.size(); ++i) {
        EXPECT_EQ(floats[4 * i], static_cast<float>(halves[i].r));
        EXPECT_EQ(floats[4 * i + 1], static_cast<float>(halves[i].g));
        EXPECT_EQ(floats[4 * i + 2], static_cast<float>(halves[i].b));
        EXPECT_EQ(floats[4 * i + 3], static_cast<float>(halves[i].a));
    }
    EXPECT_EQ(static_cast<float>(halves[1 * w + 2].r), floats[(1 * w + 2) * 4]);
}

// Float files are read at their own precision: ffmpeg's 32-bit float files
// (RGB, RGBA, grey; values of k / 255 that no half holds) give ffmpeg's own
// floats bit for bit, as does its half file; a float file whose data window
// is smaller than the picture leaves the rest 0, a grey one fills R, G and B
// with Y and a missing alpha reads 1.
TEST(ExrTest, FloatFilesAreReadAtFloatPrecision)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const int w = 24, h = 10;
    // encode holds the ffmpeg options that write the file, reference the pixel format in which
    // ffmpeg reads it back, and planes the number of float planes that format has.
    const struct {
        const char* name;
        const char* encode;
        const char* reference;  // ffmpeg's decode, planar floats
        int planes;
    } cases[] = {
        {"rgb.exr", "-pix_fmt gbrpf32le", "gbrpf32le", 3},
        {"rgba.exr", "-pix_fmt gbrapf32le", "gbrapf32le", 4},
        {"grey.exr", "-pix_fmt grayf32le", "grayf32le", 1},
        {"half.exr", "-pix_fmt gbrpf32le -format half", "gbrpf32le", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                " -frames:v 1 -vf format=rgba " + c.encode + " '" + path + "' 2>&1");
        // Error text is thrown away here, because standard output carries the raw samples and
        // anything mixed in would shift them.
        const std::string raw =
            RunTool("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt " + c.reference + " - 2>/dev/null");
        // Four bytes per sample and plane. This also stops the case when ffmpeg gave nothing,
        // before the lambda below reads from raw.
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(w) * h * c.planes * 4);
        OmekExr clip;
        ASSERT_TRUE(clip.OpenSequence(path.c_str(), "", false));
        std::vector<float> floats(static_cast<std::size_t>(w) * h * 4);
        int ho = 0, hs = 0, d = 0, n = 0;
        ASSERT_TRUE(clip.GetFrame(reinterpret_cast<char*>(floats.data()), static_cast<int>(floats.size() * 4), &ho,
                                  &hs, &d, &n));
        EXPECT_EQ(n, w * h * 16);
        // The reference's planes are G, B, R (and A), or Y alone.
        const auto plane = [&](int p, int i) {
            // Planes follow one another whole, so sample i of plane p lies p x w x h + i floats
            // into the data. memcpy is used because the string's bytes are not float objects.
            float f;
            std::memcpy(&f, raw.data() + 4 * (static_cast<std::size_t>(p) * w * h + static_cast<std::size_t>(i)), 4);
            return f;
        };
        int differing = 0, inexact = 0;
        for (int i = 0; i < w * h; ++i) {
            // Puts the reference into R, G, B, A order: red is plane 2, green plane 0 and blue
            // plane 1. Grey takes plane 0 three times, and files without an alpha plane expect 1.
            const float want[4] = {c.planes == 1 ? plane(0, i) : plane(2, i), c.planes == 1 ? plane(0, i) : plane(0, i),
                                   c.planes == 1 ? plane(0, i) : plane(1, i), c.planes == 4 ? plane(3, i) : 1.0f};
            for (int k = 0; k < 4; ++k) {
                differing += floats[static_cast<std::size_t>(4 * i + k)] != want[k];
                // Counts the reference values that change on a round trip through half. Without
                // such values in the float files, a reader that went through halves would pass the
                // test too.
                inexact += static_cast<float>(half(want[k])) != want[k];
            }
        }
        EXPECT_EQ(differing, 0);
        // Only the float files hold values that halves would round.
        const bool floatFile = std::string(c.name) != "half.exr";
        EXPECT_EQ(inexact > 0, floatFile);

        // At the file's own depth: a float file gives the same floats where
        // the buffer holds them, and its halves into a buffer of halves; a
        // half file gives its halves.
        std::vector<float> own(floats.size(), -1.0f);
        int pixel = -1;
        // This buffer has 16 bytes per pixel, enough for floats. The float file uses them and
        // reports 145, while the half file reports 176 in spite of the room.
        ASSERT_TRUE(clip.GetFrameAtFileDepth(reinterpret_cast<char*>(own.data()), static_cast<int>(own.size() * 4),
                                             &pixel));
        EXPECT_EQ(pixel, floatFile ? 145 : 176);
        if (floatFile) {
            EXPECT_EQ(own, floats);
        }
        std::vector<Imf::Rgba> halves(static_cast<std::size_t>(w) * h);
        // The same clip with 8 bytes per pixel: the float file now falls back to halves, so the
        // size of the buffer helps to decide the format and callers have to read the reported
        // value.
        ASSERT_TRUE(clip.GetFrameAtFileDepth(reinterpret_cast<char*>(halves.data()),
                                             static_cast<int>(halves.size() * sizeof(Imf::Rgba)), &pixel));
        EXPECT_EQ(pixel, 176);
        int far = 0;
        // Only green is compared. Between 0.5 and 1 neighbouring halves are 1/2048 apart, so
        // rounding stays well below the 1/1024 allowed.
        for (std::size_t i = 0; i < halves.size(); ++i)
            far += std::fabs(static_cast<float>(halves[i].g) - floats[4 * i + 1]) > 1.0f / 1024;
        EXPECT_EQ(far, 0);
    }

    // A float file of a smaller data window; and Y alone.
    WriteExr(dir.File("small.exr"), 8, 4, {{"R", 1, 1}, {"G", 1, 1}, {"B", 1, 1}},
             Imath::Box2i(Imath::V2i(2, 1), Imath::V2i(5, 2)), Imf::FLOAT);
    WriteExr(dir.File("y.exr"), 8, 4, {{"Y", 1, 1}}, Imath::Box2i(), Imf::FLOAT);
    for (const char* name : {"small.exr", "y.exr"}) {
        SCOPED_TRACE(name);
        OmekExr clip;
        ASSERT_TRUE(clip.OpenSequence(dir.File(name).c_str(), "", false));
        // The -1 filler lets the zeros expected outside the window count as written by GetFrame.
        std::vector<float> floats(8 * 4 * 4, -1.0f);
        int ho = 0, hs = 0, d = 0, n = 0;
        ASSERT_TRUE(clip.GetFrame(reinterpret_cast<char*>(floats.data()), static_cast<int>(floats.size() * 4), &ho,
                                  &hs, &d, &n));
        const bool small = std::string(name) == "small.exr";
        // Pixel 0 lies outside the small window but inside the grey file, whose window is the
        // whole picture. The missing alpha thus reads 1 only where the file has data and 0
        // elsewhere.
        const std::vector<float> outside(floats.begin(), floats.begin() + 4);
        const std::vector<float> inside(floats.begin() + (1 * 8 + 2) * 4, floats.begin() + (1 * 8 + 2) * 4 + 4);
        EXPECT_EQ(outside, small ? std::vector<float>(4, 0.0f) : (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
        EXPECT_EQ(inside, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
    }
}

TEST(ExrTest, WritesWhatItReads)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const int w = 9, h = 5;
    std::vector<std::uint16_t> picture(static_cast<std::size_t>(w) * h * 4);
    // Spreads the samples over the 16-bit range in a repeatable way: the step is 2731, and sample
    // 24 has wrapped round to 8.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint16_t>((i * 2731) % 65536);
    // alpha tells whether the written file keeps the fourth sample, and compression is the text
    // the reader must report. With no compression option the file is PIZ, and so it is for the
    // number 9, although ParseCompression passes 9 through.
    struct Case {
        const char* options;
        bool alpha;
        const char* compression;
    } cases[] = {
        { "pixel=6", true, "PIZ Wavelet (32 scanlines)" },
        { "pixel=25,compression=zip", false, "Zip (16 scanlines)" },
        { "pixel=180,compression=none", true, "None" },
        { "pixel=179,compression=9", false, "PIZ Wavelet (32 scanlines)" },
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string name = dir.File("w" + std::to_string(k++) + ".exr");
        OmekExr writer;
        QemCore::Blob temp;
        // The size is 8 bytes per pixel, 360 for the 9 x 5 picture of four 16-bit samples.
        ASSERT_TRUE(writer.SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                     reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        // A separate object reads the file back, so the compression and the samples come from the
        // file and not from the writer's state.
        OmekExr reader;
        std::vector<std::uint16_t> back(picture.size());
        int x = 0, y = 0, ext = 0;
        ASSERT_TRUE(reader.LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext, reinterpret_cast<char*>(back.data()),
                                     static_cast<int>(back.size() * 2), &x, &y, temp));
        std::string compression;
        ASSERT_TRUE(reader.GetProperty("compression", compression));
        EXPECT_EQ(compression, c.compression);
        // Halves keep 11 significant bits.
        for (std::size_t i = 0; i < back.size(); ++i) {
            // Every fourth sample is alpha. If the format drops it, the reader fills in full
            // opacity instead of the value in the picture.
            const int expected = (i % 4 == 3 && !c.alpha) ? 65535 : picture[i];
            // The tolerance grows with the value, as the spacing of halves does: 40000 may be off
            // by 41, where neighbouring halves are about 32 apart. The constant 2 covers small
            // values, for which the quotient is 0.
            ASSERT_NEAR(back[i], expected, expected / 1024 + 2) << i;
        }
    }
}
