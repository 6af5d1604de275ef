// TIFF, BMP, TGA and SGI image files: header analysis from each format's
// edge cases, the headers these modules write, the SGI run-length rows and
// pixel-exact round trips of the writable formats.

#include "omek/image/OmekBmp.h"
#include "omek/image/OmekSgi.h"
#include "omek/image/OmekTga.h"
#include "omek/image/OmekTiff.h"
#include "omek/image/SgiRle.h"
#include "omek/io/OmekConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using imagetest::Bytes;

namespace {

// A TIFF file: header, one directory at 8 of the given entries (tag, type,
// count, value), no next directory; arrays go where a test puts them.
struct Entry {
    int tag, type;
    std::uint32_t count, value;
};

// le is handed to the buffer and also picks the II or MM mark, so the mark and the byte order of
// the fields agree. The default 4096 bytes leave room for arrays at 600 and a strip at 1024, both
// well behind the directory.
Bytes Tiff(bool le, const std::vector<Entry>& entries, std::size_t size = 4096)
{
    Bytes b(size, le);
    b.Text(0, le ? "II" : "MM").U16(2, 42).U32(4, 8).U16(8, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The directory is at 8 and starts with its two-byte entry count, so the entries begin at
        // 10 and take 12 bytes each: entry 2 lies at 34.
        const std::size_t at = 10 + 12 * i;
        b.U16(at, static_cast<std::uint16_t>(entries[i].tag)).U16(at + 2, static_cast<std::uint16_t>(entries[i].type));
        b.U32(at + 4, entries[i].count);
        // A single SHORT sits in the first two bytes of the four-byte value field. Written as 32
        // bits, a big-endian 8 would become 00 00 00 08 and its SHORT would read as 0. Other types
        // and longer arrays take the full field, as a value or as an offset.
        if (entries[i].type == 3 && entries[i].count == 1)
            b.U16(at + 8, static_cast<std::uint16_t>(entries[i].value));
        else
            b.U32(at + 8, entries[i].value);
    }
    // A next-directory offset of 0 ends the chain. With the nine entries of Basic it lies at 10 +
    // 12 * 9 = 118.
    b.U32(10 + 12 * entries.size(), 0);
    return b;
}

// The entries of an uncompressed chunky image of 8 x 4 pixels.
std::vector<Entry> Basic(int samples, std::uint32_t bits, int photometric = 2)
{
    // Rows per strip equals the height of 4, so the whole image is one strip at 1024 and its
    // offset fits in the entry itself. The bit depth is given once, with count 1, whatever the
    // number of samples.
    return { { 256, 3, 1, 8 },  { 257, 3, 1, 4 }, { 258, 3, 1, bits }, { 259, 3, 1, 1 },
             { 262, 3, 1, static_cast<std::uint32_t>(photometric) }, { 273, 4, 1, 1024 },
             { 277, 3, 1, static_cast<std::uint32_t>(samples) },     { 278, 3, 1, 4 },
             { 284, 3, 1, 1 } };
}

// Takes the list by value, so calls can be nested and each gives a new directory without touching
// the one it came from.
std::vector<Entry> With(std::vector<Entry> entries, Entry changed)
{
    for (Entry& e : entries)
        if (e.tag == changed.tag) {
            // Replacing in place keeps the tag order of Basic and leaves no duplicate tag.
            e = changed;
            return entries;
        }
    // A new tag goes to the end. Tags 338 and 339 stay in ascending order that way, but
    // orientation (274) lands behind 284, so the orientation cases also need a reader that copes
    // with unsorted entries.
    entries.push_back(changed);
    return entries;
}

}  // namespace

// Each case changes one property of a plain image and states the outcome in full: acceptance,
// pixel type, data offset, row direction and message. Two accepted cases carry a message as well,
// so a message alone does not mean that the file was refused.
TEST(TiffTest, AnalysisByTheDirectory)
{
    // Builds an image whose bits per sample are an array at 600, one value for each element of v.
    // The depth of 0 passed to Basic is a placeholder that With replaces by the array's entry.
    auto bps = [](std::vector<std::uint16_t> v) {
        Bytes b = Tiff(true, With(Basic(3, 0), { 258, 3, static_cast<std::uint32_t>(v.size()), 600 }));
        for (std::size_t i = 0; i < v.size(); ++i)
            b.U16(600 + 2 * i, v[i]);
        return b;
    };
    // Builds an image with its strip offsets in an array at 600. The order of the offsets tells
    // the row direction: ascending is top-down, and descending is bottom-up if a strip holds one
    // row. With two rows a strip, the rows inside each strip would still run downwards, so no
    // single flip describes the image and the file is refused.
    auto strips = [](std::vector<std::uint32_t> v, std::uint32_t rows) {
        Bytes b = Tiff(true, With(With(Basic(3, 8), { 273, 4, static_cast<std::uint32_t>(v.size()), 600 }),
                                  { 278, 3, 1, rows }));
        for (std::size_t i = 0; i < v.size(); ++i)
            b.U32(600 + 4 * i, v[i]);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        bool accepted;
        // Compared for accepted files alone; refused cases carry 0 as a filler.
        int pixel;
        // A value of -1 leaves the offset unchecked. For descending strips the expected offset is
        // the lowest one, 1000, and not the first in the array, because the pixel data begins
        // there in the file.
        std::int64_t dataOffset;
        bool bottomUp;
        // A null pointer demands that no message was set; it does not skip the check.
        const char* message;
    } cases[] = {
        { "16-bit RGB little-endian", Tiff(true, Basic(3, 16)), true, 25, 1024, false, nullptr },
        { "16-bit RGB big-endian", Tiff(false, Basic(3, 16)), true, 26, 1024, false, nullptr },
        { "16-bit RGBA big-endian", Tiff(false, With(Basic(4, 16), { 338, 3, 1, 0 })), true, 7, 1024, false, nullptr },
        { "8-bit luma", Tiff(true, Basic(1, 8, 1)), true, 31, 1024, false, nullptr },
        { "16-bit luma WhiteIsZero", Tiff(true, Basic(1, 16, 0)), false, 0, 1024, false,
          "unsupported photometric interpretation (not BlackIsZero for Luma format)" },
        { "bits 8, 8, 8 at an offset", bps({ 8, 8, 8 }), true, 10, 1024, false, nullptr },
        { "bits 8, 8, 16 at an offset", bps({ 8, 8, 16 }), false, 0, -1, false, nullptr },
        { "bits 8, 8 (count 2)", bps({ 8, 8 }), false, 0, -1, false, nullptr },
        { "32-bit float RGBA", Tiff(true, With(Basic(4, 32), { 339, 3, 1, 3 })), true, 145, 1024, false, nullptr },
        { "32-bit integer RGB", Tiff(false, Basic(3, 32)), false, 0, 1024, false,
          "unsupported sample format for 32 bits per sample (not IEEE)" },
        { "10 bits", Tiff(true, Basic(3, 10)), false, 0, 1024, false, "unsupported bits per sample (not 8|12|16|32)" },
        { "LZW", Tiff(true, With(Basic(3, 8), { 259, 3, 1, 5 })), false, 0, -1, false,
          "unsupported compression (not uncompressed)" },
        { "planar", Tiff(true, With(Basic(3, 8), { 284, 3, 1, 2 })), false, 0, -1, false,
          "unsupported planar configuration (not chunky)" },
        { "two samples", Tiff(true, With(Basic(3, 8), { 277, 3, 1, 2 })), false, 0, -1, false,
          "unsupported number of samples per pixel (not 1|3|4)" },
        { "strips ascending", strips({ 1000, 2000, 3000 }, 2), true, 10, 1000, false, nullptr },
        { "strips descending, one row each", strips({ 3000, 2000, 1000 }, 1), true, 10, 1000, true,
          "unsupported strip offsets (not monotonous)" },
        { "strips descending, two rows each", strips({ 3000, 2000, 1000 }, 2), false, 0, 1000, false,
          "unsupported number of rows per strip for flipped image (not 1)" },
        { "strips unordered", strips({ 1000, 3000, 2000 }, 1), false, 0, 1000, false,
          "unsupported strip offsets (not monotonous)" },
        { "orientation 4", Tiff(true, With(Basic(3, 8), { 274, 3, 1, 4 })), true, 10, 1024, true, nullptr },
        { "orientation 3", Tiff(true, With(Basic(3, 8), { 274, 3, 1, 3 })), true, 10, 1024, false,
          "unsupported orientation (not left-to-right)" },
        { "width as ASCII", Tiff(true, With(Basic(3, 8), { 256, 2, 1, 8 })), false, 0, -1, false, nullptr },
        { "not TIFF", Bytes(4096, true), false, 0, 0, false, "invalid header" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no message, offset or flag of an earlier file can
        // satisfy a later check.
        OmekTiff clip;
        EXPECT_EQ(clip.AnalyzeHeader(c.file.Data(), 0, c.file.Size(), nullptr), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(clip.mPixel, c.pixel);
            EXPECT_EQ(clip.mX, 8);
            EXPECT_EQ(clip.mY, 4);
            // The image has four rows, so the data size must be four pitches. This ties the two
            // fields together without fixing the pitch itself.
            EXPECT_EQ(clip.mDataSize, clip.mLinePitch * 4);
        }
        // Checked for refused files too. Where the case gives 1024, the offset has to be set
        // although the analysis ends in a refusal; a file without the TIFF mark keeps 0.
        if (c.dataOffset >= 0)
            EXPECT_EQ(clip.mDataOffset, c.dataOffset);
        // Refused files are held to this as well: descending strips of two rows must leave the
        // flag false, although the offsets run backwards.
        EXPECT_EQ(clip.mBottomUp, c.bottomUp);
        if (c.message)
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        else
            EXPECT_EQ(clip.mpErrorMessage, nullptr);
    }
    // A directory beyond the bytes at hand fails cleanly.
    Bytes cut = Tiff(true, Basic(3, 8));
    // The directory offset now points behind the 4096 bytes supplied, while the rest of the file
    // stays well formed, so the offset is the one reason to refuse.
    cut.U32(4, 5000);
    OmekTiff clip;
    EXPECT_FALSE(clip.AnalyzeHeader(cut.Data(), 0, cut.Size(), nullptr));
    // Exactly this bit and no other, the same value the SGI test expects for a header that is one
    // byte short.
    EXPECT_EQ(clip.mErrorBits.bits, 0x01u);
}

// For three pixel types the header is created, exported into memory, taken apart field by field
// and then read again by a second object. The float RGBA type has one entry more than the others,
// the one for extra samples (338).
TEST(TiffTest, TheWrittenHeaderAndItsExport)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const std::string config = "[TIFF-FILEFORMAT]\nmodel=Scanner\n";
    // The configuration has to be read before the headers are created, since its model name is
    // expected in their text at byte 8.
    ASSERT_TRUE(OmekConfigRead(config.data(), config.size()));
    struct Case {
        int pixel;
        bool le;
        int entries;
        // The sample format is 3 for IEEE floating point and 1 for unsigned integers.
        int sampleFormat;
    } cases[] = { { 145, true, 17, 3 }, { 29, false, 16, 1 }, { 31, true, 16, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        OmekTiff clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("w.tif").c_str(), 0, 1, 30, 20,
                                        ("pixel=" + std::to_string(c.pixel)).c_str()));
        ASSERT_TRUE(clip.CreateHeader());
        // Created with the byte order expected of the file, so Get16 and Get32 below read the
        // fields as a TIFF reader would.
        Bytes h(4096, c.le);
        int filled = 0;
        ASSERT_TRUE(clip.ExportHeader(reinterpret_cast<char*>(h.data.data()), 4096, &filled));
        EXPECT_EQ(filled, 4096);
        EXPECT_EQ(std::string(h.Data(), 2), c.le ? "II" : "MM");
        // The directory follows the 8 header bytes and a text area of 42 bytes that starts at 8.
        EXPECT_EQ(h.Get32(4), 50u);
        EXPECT_EQ(std::string(h.Data() + 8), "QEM Scanner");
        // Reads the low byte of the two-byte entry count, which is at 50 in little-endian and at
        // 51 in big-endian files. That is enough for counts below 256.
        const int n = h.data[50 + (c.le ? 0 : 1)];
        EXPECT_EQ(n, c.entries);
        // Puts the tag of entry i together by hand; entries start at 52, behind the count. In a
        // little-endian file tag 339 is stored as 0x53 0x01, which gives 83 + 256.
        auto tagAt = [&](int i) { return c.le ? h.data[52 + 12 * i] | h.data[53 + 12 * i] << 8
                                              : h.data[52 + 12 * i] << 8 | h.data[53 + 12 * i]; };
        EXPECT_EQ(tagAt(n - 1), 339);
        // Files with 17 entries have the extra samples tag just before the sample format. In the
        // others the software tag (305) takes that place.
        EXPECT_EQ(tagAt(n - 2), c.entries == 17 ? 338 : 305);
        // The value is a SHORT at the front of the value field, so its low byte is at +8 in
        // little-endian and at +9 in big-endian order. For the last of 17 entries the field begins
        // at 244 + 8 = 252.
        const int sf = c.le ? h.data[52 + 12 * (n - 1) + 8] : h.data[52 + 12 * (n - 1) + 9];
        EXPECT_EQ(sf, c.sampleFormat);
        // The baseline resolution tags: XResolution and YResolution as
        // RATIONALs of 72/1 behind the directory, ResolutionUnit inch.
        std::map<int, int> at;
        for (int i = 0; i < n; ++i)
            at[tagAt(i)] = 52 + 12 * i;
        for (int tag : { 282, 283 }) {
            // Has to stop the test here: at[tag] on a missing tag would insert position 0, and the
            // checks below would read the file header as if it were an entry.
            ASSERT_EQ(at.count(tag), 1u) << tag;
            EXPECT_EQ(h.Get16(at[tag] + 2), 5) << tag;
            EXPECT_EQ(h.Get32(at[tag] + 4), 1u) << tag;
            // A RATIONAL takes eight bytes and cannot fit into the four-byte field, so the field
            // holds its offset.
            const std::uint32_t value = h.Get32(at[tag] + 8);
            // Keeps the two reads at value and value + 4 inside the 4096 bytes of the buffer.
            ASSERT_LT(value + 8, 4096u);
            // The directory ends after its entries and the four bytes of the next-directory
            // offset: at 248 for 16 entries, at 260 for 17. A lower offset would overlap it.
            EXPECT_GE(value, static_cast<std::uint32_t>(52 + 12 * n + 4));
            EXPECT_EQ(h.Get32(value), 72u) << tag;
            EXPECT_EQ(h.Get32(value + 4), 1u) << tag;
        }
        ASSERT_EQ(at.count(296), 1u);
        EXPECT_EQ(h.Get16(at[296] + 2), 3);
        EXPECT_EQ(h.Get16(at[296] + 8), 2);
        // TIFF requires ascending tags. The strict comparison also rules out a tag that is written
        // twice.
        for (int i = 1; i < n; ++i)
            EXPECT_LT(tagAt(i - 1), tagAt(i)) << "tags in ascending order";
        // What this module writes, it reads.
        OmekTiff reader;
        // Closes the loop: the exported bytes alone, without the object that made them, must lead
        // back to the same pixel type and data size.
        ASSERT_TRUE(reader.AnalyzeHeader(h.Data(), 0, 4096, nullptr));
        EXPECT_EQ(reader.mPixel, c.pixel);
        EXPECT_EQ(reader.mDataSize, clip.mDataSize);
    }
    // A key that the module does not accept must be reported by the return value.
    EXPECT_FALSE(OmekTiff::ConfigLine("gamma=1"));

    // A data offset beyond the 4096-byte header buffer is exported with
    // zeros behind the buffer, never by reading past it.
    OmekTiff far;
    // The file itself is 8192 bytes long, so the strip offset of 6000 is valid and the analysis
    // accepts it.
    Bytes file = Tiff(true, With(Basic(3, 8), { 273, 4, 1, 6000 }), 8192);
    ASSERT_TRUE(far.AnalyzeHeader(file.Data(), 0, file.Size(), nullptr));
    // The fill of 'x' shows how far the export writes, as the zeros it adds differ from it.
    std::vector<char> out(8192, 'x');
    int filled = 0;
    ASSERT_TRUE(far.ExportHeader(out.data(), static_cast<int>(out.size()), &filled));
    // The exported length is the data offset, 6000 here, and not the size of the caller's buffer.
    EXPECT_EQ(filled, 6000);
    EXPECT_EQ(out[5999], 0);
    EXPECT_EQ(out[6000], 'x');
    // One byte less than the data offset is refused and not filled in part.
    EXPECT_FALSE(far.ExportHeader(out.data(), 5999, &filled));
}

TEST(BmpTest, AnalysisAndTheWrittenHeader)
{
    // Builds the 14-byte file header and the 40-byte info header, which is why the pixel offset is
    // 54. A negative height goes through the cast as two's complement, the way BMP marks an image
    // stored top row first.
    auto bmp = [](int size, const char* magic, std::int32_t width, std::int32_t height, int bits) {
        Bytes b(static_cast<std::size_t>(size), true);
        b.Text(0, magic).U32(10, 54).U32(14, 40).U32(18, static_cast<std::uint32_t>(width));
        if (size >= 54)
            b.U32(22, static_cast<std::uint32_t>(height)).U16(26, 1).U16(28, static_cast<std::uint16_t>(bits));
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        // A value of 0 marks a file that must be refused.
        int pixel;
        // BMP rows are padded to a multiple of four bytes: 1001 pixels of 3 bytes make 3003,
        // stored as 3004. At 32 bits no padding arises, so 7 pixels take 28.
        int pitch;
        // The exact error bits after the analysis. A short or foreign file leaves them 0, a BMP
        // with an unsupported size or depth sets 0x10, and an accepted one sets 0x04.
        std::uint32_t verdict;
        const char* message;
    } cases[] = {
        { "53 bytes", bmp(53, "BM", 4, 4, 24), 0, 0, 0, "missing header (empty file?)" },
        { "BA", bmp(54, "BA", 4, 4, 24), 0, 0, 0, "invalid header (not BMP)" },
        { "top-down", bmp(54, "BM", 4, -4, 24), 0, 0, 0x10, "unsupported X|Y resolution" },
        { "16 bits", bmp(54, "BM", 4, 4, 16), 0, 0, 0x10, "unsupported number of bits (not 24 or 32)" },
        { "24 bits 1001 wide", bmp(54, "BM", 1001, 3, 24), 1, 3004, 0x04, nullptr },
        { "32 bits", bmp(54, "BM", 7, 3, 32), 12, 28, 0x04, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekBmp clip;
        EXPECT_EQ(clip.AnalyzeHeader(c.file.Data(), 0, c.file.Size(), nullptr), c.pixel != 0);
        EXPECT_EQ(clip.mErrorBits.bits, c.verdict);
        // Unlike in the TIFF test, a null message here leaves the field unchecked.
        if (c.message)
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        if (c.pixel) {
            EXPECT_EQ(clip.mPixel, c.pixel);
            EXPECT_EQ(clip.mLinePitch, c.pitch);
            EXPECT_EQ(clip.mDataOffset, 54);
            // Both accepted files have a positive height, which in BMP means that the bottom row
            // comes first.
            EXPECT_TRUE(clip.mBottomUp);
        }
    }
    qemtest::TempDir dir;
    OmekBmp writer;
    // Five by two pixels of 32 bits are 40 bytes. With the 512-byte header that makes 552, far
    // less than the 4096 bytes that the size field must give after padding.
    ASSERT_TRUE(writer.CreateSequence(dir.File("w.bmp").c_str(), 0, 1, 5, 2, "pixel=12"));
    ASSERT_TRUE(writer.CreateHeader());
    Bytes h(512, true);
    int filled = 0;
    ASSERT_TRUE(writer.ExportHeader(reinterpret_cast<char*>(h.data.data()), 512, &filled));
    EXPECT_EQ(filled, 512);
    // The pixel offset equals the exported length, so the image begins right behind the header
    // block and not at the usual 54.
    EXPECT_EQ(h.Get32(10), 512u);
    EXPECT_EQ(h.Get32(2), 4096u);  // bfSize: header and pixels padded to 4096 bytes
    EXPECT_EQ(h.data[28], 32);
    // The buffer must hold the whole header; one byte less makes the export fail.
    EXPECT_FALSE(writer.ExportHeader(reinterpret_cast<char*>(h.data.data()), 511, &filled));
}

// At the file's own depth a TGA frame is its stored rows, top row first
// whichever way the file stores them.
TEST(TgaTest, FileDepthRowsTopFirst)
{
    for (int depth : {8, 24, 32})
        for (int descriptor : {0, 0x20}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, descriptor " << descriptor);
            // TGA rows have no padding, so the pitch is 5, 15 or 20 bytes and an odd size needs no
            // special case.
            const int w = 5, h = 3, pitch = w * depth / 8;
            Bytes file(static_cast<std::size_t>(18 + pitch * h), true);
            // Image type 3 is uncompressed grey, type 2 uncompressed true colour.
            file.U8(2, depth == 8 ? 3 : 2).U16(12, w).U16(14, h).U8(16, static_cast<unsigned char>(depth));
            // Bit 0x20 of the descriptor says that the top row is stored first; without it the
            // bottom row is.
            file.U8(17, static_cast<unsigned char>(descriptor));
            // As 7 is odd, 7 * i + 1 modulo 256 takes a different value for each of up to 256
            // bytes. The largest image here has 60, so any misplaced byte shows.
            for (int i = 0; i < pitch * h; ++i)
                file.U8(static_cast<std::size_t>(18 + i), static_cast<unsigned char>(7 * i + 1));
            OmekTga clip;
            ASSERT_TRUE(clip.AnalyzeHeader(file.Data(), 0, file.Size(), nullptr));
            std::vector<unsigned char> rows(static_cast<std::size_t>(pitch * h));
            ASSERT_TRUE(clip.ImportAtFileDepth(reinterpret_cast<char*>(rows.data()), pitch * h, file.Data() + 18,
                                               pitch * h));
            for (int r = 0; r < h; ++r) {
                // Output row r comes from the same row of a top-first file and from the mirrored
                // row otherwise. At 24 bits with descriptor 0, output row 0 is stored row 2, whose
                // first byte is number 30 and has the value 211.
                const int stored = descriptor ? r : h - 1 - r;
                for (int i = 0; i < pitch; ++i)
                    ASSERT_EQ(rows[static_cast<std::size_t>(r * pitch + i)],
                              static_cast<unsigned char>(7 * (stored * pitch + i) + 1));
            }
            QemLog::Capture capture;
            // An output buffer one byte short of the three rows must be refused.
            EXPECT_FALSE(clip.ImportAtFileDepth(reinterpret_cast<char*>(rows.data()), pitch * h - 1, file.Data() + 18,
                                                pitch * h));
        }
}

// Unlike the BMP analysis, this one must leave the error bits at 0 and the decision open, for
// accepted and refused files alike. The second half writes a header from a pixel type that this
// format does not keep and follows its replacement.
TEST(TgaTest, AnalysisLeavesTheVerdictAlone)
{
    // Builds the 18-byte header of a 6 x 3 image. The colour map flag is set when the map has a
    // length, so the two fields agree.
    auto tga = [](int id, int mapLength, int mapBits, int type, int depth, int descriptor) {
        Bytes b(1024, true);
        b.U8(0, static_cast<unsigned char>(id)).U8(1, mapLength ? 1 : 0).U8(2, static_cast<unsigned char>(type));
        b.U16(5, static_cast<std::uint16_t>(mapLength)).U8(7, static_cast<unsigned char>(mapBits));
        b.U16(12, 6).U16(14, 3).U8(16, static_cast<unsigned char>(depth)).U8(17, static_cast<unsigned char>(descriptor));
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        int pixel;
        // Pixels start behind the header, the ID field and the colour map. With 20 ID bytes and
        // 256 map entries of 24 bits that is 18 + 20 + 768 = 806, although a true-colour image
        // does not use the map.
        std::int64_t offset;
        bool bottomUp;
        const char* message;
    } cases[] = {
        { "ID field and colour map", tga(20, 256, 24, 2, 24, 0), 16, 806, true, nullptr },
        { "32 bits top first", tga(0, 0, 0, 2, 32, 0x20), 17, 18, false, nullptr },
        { "grey", tga(0, 0, 0, 3, 8, 0), 31, 18, true, nullptr },
        { "run-length", tga(0, 0, 0, 10, 24, 0), 0, 0, false,
          "unsupported image type (not uncompressed truecolor|grayscale)" },
        { "grey of 16 bits", tga(0, 0, 0, 3, 16, 0), 0, 0, false, "unsupported bit depth (not 8|24|32)" },
        { "grey of 24 bits", tga(0, 0, 0, 3, 24, 0), 0, 0, false,
          "unsupported image type (not grayscale 8 bit | truecolor 24|32 bit)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekTga clip;
        EXPECT_EQ(clip.AnalyzeHeader(c.file.Data(), 0, c.file.Size(), nullptr), c.pixel != 0);
        // Holds for every case, so it stands outside the branch for accepted files.
        EXPECT_EQ(clip.mErrorBits.bits, 0u);
        EXPECT_FALSE(clip.mErrorBits.decided);
        if (c.message)
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        if (c.pixel) {
            EXPECT_EQ(clip.mPixel, c.pixel);
            EXPECT_EQ(clip.mDataOffset, c.offset);
            EXPECT_EQ(clip.mBottomUp, c.bottomUp);
            // Six pixels take 24 bytes at 32 bits, 18 at 24 bits and 6 in grey, without padding.
            EXPECT_EQ(clip.mLinePitch, c.pixel == 17 ? 24 : c.pixel == 16 ? 18 : 6);
            EXPECT_EQ(clip.mDataSize, 3 * clip.mLinePitch);
        }
    }
    qemtest::TempDir dir;
    // Must exist before the writer is set up, or the message searched for below could be missed.
    QemLog::Capture capture;
    OmekTga writer;
    ASSERT_TRUE(writer.CreateSequence(dir.File("w.tga").c_str(), 0, 1, 5, 2, "pixel=12"));
    ASSERT_TRUE(writer.CreateHeader());
    // Type 12 was asked for, but the header is written as type 16, 24-bit BGR, and the object must
    // report the type that is really in the file.
    EXPECT_EQ(writer.mPixel, 16);
    Bytes h(256, true);
    int filled = 0;
    ASSERT_TRUE(writer.ExportHeader(reinterpret_cast<char*>(h.data.data()), 256, &filled));
    EXPECT_EQ(filled, 256);
    // The ID field fills the header up to 256 bytes: 18 + 238. A reader that skips the ID length
    // therefore finds the pixels right behind the exported block.
    EXPECT_EQ(h.data[0], 238);
    EXPECT_EQ(h.data[16], 24);
    // Top row first, with no alpha bits, as fits a 24-bit file.
    EXPECT_EQ(h.data[17], 0x20);
    bool forced = false;
    // Other lines may be logged as well, so the text is searched for in each of them and one hit
    // is enough.
    for (const std::string& line : capture.OmekTexts())
        forced = forced || line.find("pixel type forced to 24 bit BGR") != std::string::npos;
    EXPECT_TRUE(forced);
}

// A control value has its count in the low seven bits. With the high bit set that many samples
// follow; without it one sample is repeated; a count of 0 ends the row. The cases check where
// decoding stops: at the marker, at the pixel count or at the end of the block.
TEST(SgiTest, RunLengthRows)
{
    struct Case {
        const char* name;
        bool wide;
        std::vector<unsigned char> row;
        // The number of pixels wanted, which is an upper limit: a longer run is cut off there, and
        // a row may also end before it.
        int count;
        // An 8-bit sample fills both bytes of its component, so 10 becomes 0x0A0A. Pixels that the
        // row does not reach keep 0xEEEE.
        std::vector<std::uint16_t> expected;  // the components after decoding (start 0xEEEE)
        // False means that the block ended in the middle of the data. A row closed early by its
        // marker still counts as whole, and so does one that reaches the pixel count without a
        // marker.
        bool whole;
    } cases[] = {
        { "end marker first", false, { 0x00 }, 3, { 0xEEEE, 0xEEEE, 0xEEEE }, true },
        { "literal and repeat", false, { 0x83, 10, 20, 30, 0x02, 40, 0x00 }, 5,
          { 0x0A0A, 0x1414, 0x1E1E, 0x2828, 0x2828 }, true },
        { "count reached before the end marker", false, { 0x06, 0x7F }, 4, { 0x7F7F, 0x7F7F, 0x7F7F, 0x7F7F }, true },
        { "row ends early", false, { 0x02, 0x11, 0x00 }, 6, { 0x1111, 0x1111, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE }, true },
        { "literal longer than the count", false, [] {
              // 0xE4 is 0x80 | 100, a literal run of 100 samples, of which the decoder may store
              // ten.
              std::vector<unsigned char> r{ 0xE4 };
              for (int i = 0; i < 100; ++i)
                  r.push_back(static_cast<unsigned char>(i));
              return r;
          }(), 10, { 0x0000, 0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808, 0x0909 }, true },
        { "run reaching the end of the block", false, { 0x85, 1, 2 }, 5, { 0x0101, 0x0202, 0xEEEE, 0xEEEE, 0xEEEE },
          false },
        { "repeat value missing at the end", false, { 0x03 }, 3, { 0xEEEE, 0xEEEE, 0xEEEE }, false },
        { "16 bits literal", true, { 0x00, 0x82, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00 }, 2, { 0x1234, 0xABCD }, true },
        { "16 bits high count byte ignored", true, { 0xFF, 0x02, 0x01, 0x00 }, 2, { 0x0100, 0x0100 }, true },
        { "16 bits odd byte at the end", true, { 0x00, 0x82, 0x12, 0x34, 0xAB }, 2, { 0x1234, 0xEEEE }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> image(c.expected.size() * 4, 0xEEEE);
        // The row at the very end of a block of its own size.
        std::vector<unsigned char> block(c.row);
        // Lengths are passed in bytes for both widths, so a 16-bit row can end in half a sample.
        // Decoding starts at component 1 and must step by four components per pixel, as the checks
        // at 4 * i + 1 show.
        const bool whole = c.wide ? SgiRleDecodeRow16(block.data(), static_cast<std::int64_t>(block.size()),
                                                      image.data() + 1, c.count)
                                  : SgiRleDecodeRow8(block.data(), static_cast<std::int64_t>(block.size()),
                                                     image.data() + 1, c.count);
        EXPECT_EQ(whole, c.whole);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(image[4 * i + 1], c.expected[i]) << i;
            EXPECT_EQ(image[4 * i], 0xEEEE);  // other components untouched
        }
    }
}

namespace {

// An SGI header: storage, bytes a channel, dimension, size.
Bytes SgiHeader(int storage, int bytes, int dimension, int x, int y, int z, std::size_t size)
{
    // SGI headers are big-endian, hence the fixed false.
    Bytes b(size, false);
    // The two magic bytes 0x01 0xDA together are 474.
    b.U8(0, 0x01).U8(1, 0xDA).U8(2, static_cast<unsigned char>(storage)).U8(3, static_cast<unsigned char>(bytes));
    b.U16(4, static_cast<std::uint16_t>(dimension)).U16(6, static_cast<std::uint16_t>(x));
    b.U16(8, static_cast<std::uint16_t>(y)).U16(10, static_cast<std::uint16_t>(z));
    return b;
}

}  // namespace

TEST(SgiTest, AnalysisAndImport)
{
    {
        OmekSgi clip;
        Bytes flat = SgiHeader(0, 1, 2, 4, 2, 1, 512);
        // The header is complete and has the right magic, so the dimension of 2 is the reason for
        // the refusal.
        EXPECT_FALSE(clip.AnalyzeHeader(flat.Data(), 0, flat.Size(), nullptr));
        EXPECT_STREQ(clip.mpErrorMessage, "unsupported number of dimensions (not 3)");
        EXPECT_EQ(clip.mErrorBits.bits, 0x10u);
    }
    {
        OmekSgi clip;
        // One byte less than the 512-byte SGI header, while the fields themselves are valid.
        Bytes short_ = SgiHeader(0, 1, 3, 4, 2, 3, 511);
        EXPECT_FALSE(clip.AnalyzeHeader(short_.Data(), 0, short_.Size(), nullptr));
        EXPECT_EQ(clip.mErrorBits.bits, 0x01u);
    }
    // Verbatim 8-bit RGBA of 4 x 2: alpha from plane 3; RGB: alpha opaque.
    for (int z : { 3, 4 }) {
        SCOPED_TRACE(z);
        Bytes file = SgiHeader(0, 1, 3, 4, 2, z, 512 + 8 * static_cast<std::size_t>(z));
        // Plane k holds the values 16 * k + i, so both the channel and the position can be told
        // from any sample.
        for (int k = 0; k < z; ++k)
            for (int i = 0; i < 8; ++i)
                file.U8(512 + 8 * k + i, static_cast<unsigned char>(16 * k + i));
        OmekSgi clip;
        ASSERT_TRUE(clip.AnalyzeHeader(file.Data(), 0, file.Size(), nullptr));
        // Three and four channels share this pixel type; the difference shows in the data size, 24
        // or 32 bytes.
        EXPECT_EQ(clip.mPixel, 35);
        EXPECT_EQ(clip.mDataSize, 8 * z);
        clip.mIsValid = true;
        std::vector<std::uint16_t> image(4 * 2 * 4);
        ASSERT_TRUE(clip.ImportImage(reinterpret_cast<char*>(image.data()), file.Data() + 512, 8 * z));
        // Output row 0 is file row 1 (files store the bottom row first).
        EXPECT_EQ(image[0], 4 * 257);
        // Green of the top left pixel: plane 1, file row 1, first pixel, so 16 + 4 = 20, widened
        // to 20 * 257.
        EXPECT_EQ(image[1], (16 + 4) * 257);
        EXPECT_EQ(image[3], z == 4 ? (48 + 4) * 257 : 0xFFFF);
        // A row of four pixels has 16 components, so this is blue of the first pixel in output row
        // 1, which comes from file row 0.
        EXPECT_EQ(image[16 + 2], (32 + 0) * 257);
    }
    // Run-length: a start entry pointing into the tables fails after the
    // other rows are decoded.
    {
        const int x = 2, y = 1, z = 3;
        // Behind the header come three row starts and three row lengths of four bytes each, then
        // three rows of four bytes: the rows begin at 536 and the file ends at 548.
        Bytes file = SgiHeader(1, 1, 3, x, y, z, 512 + 24 + 3 * 4);
        for (int c = 0; c < z; ++c) {
            const std::uint32_t start = 512 + 24 + 4 * c;
            // Row starts count from the beginning of the file, not from the data behind the
            // header. Channel 1 is given 516, which lies inside the start table itself.
            file.U32(512 + 4 * c, c == 1 ? 512 + 4 : start).U32(512 + 12 + 4 * c, 4);
            // A literal run of two samples, 10 + c and 20, and the end marker.
            file.U8(start, 0x82).U8(start + 1, static_cast<unsigned char>(10 + c)).U8(start + 2, 20).U8(start + 3, 0);
        }
        OmekSgi clip;
        ASSERT_TRUE(clip.AnalyzeHeader(file.Data(), 0, file.Size(), nullptr));
        // For run-length files the data size includes the tables: 24 bytes for them and 12 for the
        // rows.
        EXPECT_EQ(clip.mDataSize, 24 + 12);
        // Starts at 0, so the component of the skipped green row can be told from decoded ones.
        std::vector<std::uint16_t> image(x * y * 4, 0);
        QemLog::Capture capture;
        // The data is passed from byte 512 on, so the import has to allow for the header when it
        // follows the row starts.
        EXPECT_FALSE(clip.ImportImage(reinterpret_cast<char*>(image.data()), file.Data() + 512, file.Size() - 512));
        EXPECT_EQ(image[0], 10 * 257);
        EXPECT_EQ(image[1], 0);  // the skipped row
        EXPECT_EQ(image[2], 12 * 257);
        EXPECT_EQ(image[3], 0xFFFF);
        bool reported = false;
        for (const std::string& line : capture.OmekTexts())
            reported = reported || line.find("image data error") != std::string::npos;
        EXPECT_TRUE(reported);
    }
}

// Whole 8-bit images of both storages at widths around the vector steps,
// against the format's definition: rows stored bottom first, one plane or
// one run-length row per channel; samples v of either storage become
// v x 257 (255 is full scale); alpha 0xFFFF without a fourth channel. A
// run-length row that ends early (end marker) leaves the rest of its pixels
// as they were.
TEST(SgiTest, EightBitImagesOfEverySize)
{
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int storage : {0, 1})
        for (int z : {3, 4})
            for (int x : {1, 7, 8, 9, 31, 200}) {
                SCOPED_TRACE(testing::Message() << "storage " << storage << " z " << z << " x " << x);
                const int y = 3;
                std::vector<std::vector<unsigned char>> rows(static_cast<std::size_t>(y * z));  // channel-major
                for (auto& row : rows) {
                    row.resize(static_cast<std::size_t>(x));
                    // Out of every eleven pixels the first five repeat one value and the other six
                    // are random, so wide rows contain both repeat and literal runs.
                    for (int i = 0; i < x; ++i)  // runs of repeats beside noise
                        row[static_cast<std::size_t>(i)] =
                            static_cast<unsigned char>(i % 11 < 5 ? 40 + i / 11 : random() % 256);
                }
                std::vector<unsigned char> data;
                if (storage == 0) {
                    for (const auto& row : rows)
                        data.insert(data.end(), row.begin(), row.end());
                } else {
                    // Reserves the start and the length table, four bytes a row in each. With
                    // three rows and four channels they take 96 bytes, so the first row starts at
                    // 608.
                    data.resize(static_cast<std::size_t>(y * z) * 8);
                    for (std::size_t r = 0; r < rows.size(); ++r) {
                        // Taken before anything of the row is appended, and counted from the start
                        // of the file, hence the 512 of the header.
                        const std::uint32_t start = static_cast<std::uint32_t>(512 + data.size());
                        const auto& row = rows[r];
                        // The last row of the last channel ends early.
                        const int end = r + 1 == rows.size() ? x / 2 : x;
                        for (int i = 0; i < end;) {
                            int n = 1;
                            // A run stops at 127 because the count has seven bits; a longer one
                            // continues in the next packet.
                            while (i + n < end && n < 127 && row[static_cast<std::size_t>(i + n)] == row[static_cast<std::size_t>(i)])
                                ++n;
                            if (n >= 3) {
                                data.push_back(static_cast<unsigned char>(n));
                                data.push_back(row[static_cast<std::size_t>(i)]);
                            } else {
                                // Shorter repeats go into a literal packet of up to five samples.
                                // It may swallow the start of a longer run, which changes the
                                // packing but not the decoded pixels.
                                n = std::min(end - i, 5);
                                data.push_back(static_cast<unsigned char>(0x80 | n));
                                data.insert(data.end(), row.begin() + i, row.begin() + i + n);
                            }
                            i += n;
                        }
                        data.push_back(0);
                        for (int k = 0; k < 4; ++k) {
                            // Writes the row start high byte first, as SGI files are big-endian.
                            data[4 * r + static_cast<std::size_t>(k)] = static_cast<unsigned char>(start >> (24 - 8 * k));
                            // The length table stays at 0 although the rows are not empty, so the
                            // import has to succeed without relying on the lengths.
                            data[4 * (rows.size() + r) + static_cast<std::size_t>(k)] = 0;
                        }
                    }
                }
                Bytes file = SgiHeader(storage, 1, 3, x, y, z, 512 + data.size());
                for (std::size_t i = 0; i < data.size(); ++i)
                    file.U8(512 + i, data[i]);
                OmekSgi clip;
                ASSERT_TRUE(clip.AnalyzeHeader(file.Data(), 0, file.Size(), nullptr));
                clip.mIsValid = true;
                // The fill 0x1234 has two different bytes, which no 8-bit sample times 257 can
                // have, so an untouched component cannot pass for a decoded one.
                std::vector<std::uint16_t> image(static_cast<std::size_t>(x) * y * 4, 0x1234);
                ASSERT_TRUE(clip.ImportImage(reinterpret_cast<char*>(image.data()), file.Data() + 512,
                                             static_cast<int>(data.size())));
                for (int j = 0; j < y; ++j)
                    for (int i = 0; i < x; ++i)
                        for (int c = 0; c < 4; ++c) {
                            // Rows are numbered channel by channel from the bottom of the image,
                            // the same order in which they were built.
                            const std::size_t r = static_cast<std::size_t>(c * y + j);
                            // The pixels missing from the shortened row. It is the last file row
                            // of the last channel, and so lies in the top row of the output.
                            const bool cut = storage == 1 && r + 1 == rows.size() && i >= x / 2;
                            const unsigned v = c < z ? rows[std::min(r, rows.size() - 1)][static_cast<std::size_t>(i)] : 0;
                            const unsigned expected = c >= z ? 0xFFFF : cut ? 0x1234 : v * 257;
                            // File row j belongs to output row y - 1 - j, as the import turns the
                            // image the right way up.
                            ASSERT_EQ(image[(static_cast<std::size_t>(y - 1 - j) * x + i) * 4 + c], expected)
                                << "row " << j << " pixel " << i << " channel " << c;
                        }
            }
}

TEST(SgiTest, WritesPlanarSixteenBitData)
{
    qemtest::TempDir dir;
    const std::string name = dir.File("w.sgi");
    // Two pixels of RGBA. The alpha values of 0xFFFF must not appear in the file, which holds
    // three planes.
    std::vector<std::uint16_t> image = { 0x0102, 0x0304, 0x0506, 0xFFFF, 0x0708, 0x090A, 0x0B0C, 0xFFFF };
    OmekSgi writer;
    QemCore::Blob temp;
    ASSERT_TRUE(writer.SaveImage(name.c_str(), "pixel=36", 0, nullptr, 0, reinterpret_cast<const char*>(image.data()),
                                 16, 2, 1, temp));
    const std::string file = qemtest::ReadFile(name);
    ASSERT_GE(file.size(), 512u + 12u);
    const std::string data = file.substr(512, 12);
    // Both red samples come first, then both green, then both blue, each with its high byte first
    // whatever the byte order of the machine.
    EXPECT_EQ(data, std::string("\x01\x02\x07\x08\x03\x04\x09\x0A\x05\x06\x0B\x0C", 12));
    EXPECT_EQ(static_cast<unsigned char>(file[3]), 2);
    // The low byte of the big-endian maximum sample value, which occupies bytes 16 to 19.
    EXPECT_EQ(static_cast<unsigned char>(file[19]), 0xFF);
}

// The BMP, TGA and SGI files SaveImage writes, field by field against each
// format's definition (BITMAPFILEHEADER and BITMAPINFOHEADER; the Truevision
// TGA header and image descriptor; the SGI image file header), and where
// each pixel's samples lie in the file.
TEST(StillWriters, HeaderFieldsFollowTheirFormats)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    // The odd width makes padding visible: 21 pixels of 24 bits are 63 bytes, which BMP stores as
    // 64.
    const int w = 21, h = 9;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    // Gives neighbouring pixels different alpha values, so a shifted or constant alpha channel
    // shows. Multiplying by 257 repeats the byte: pixel 20 has 260 & 255 = 4, stored as 0x0404.
    for (int i = 0; i < w * h; ++i)
        picture[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint16_t>((i * 13 & 255) * 257);
    // The stored sample of channel k (0 red .. 3 alpha) of pixel (x, y),
    // at the file's depth.
    auto sample = [&](int x, int y, int k, bool sixteen) {
        const std::uint16_t v = picture[(static_cast<std::size_t>(y) * w + x) * 4 + static_cast<std::size_t>(k)];
        // Taking the high byte undoes the multiplication by 257, so 0x0404 gives 4 again.
        return sixteen ? v : v >> 8;
    };
    struct Case {
        const char* file;
        const char* options;
        int bits;  // per pixel (BMP, TGA) or per sample (SGI)
    } cases[] = {
        { "a.bmp", "pixel=1", 24 },  { "b.bmp", "pixel=12", 32 }, { "a.tga", "pixel=16", 24 },
        { "b.tga", "pixel=17", 32 }, { "c.tga", "pixel=31", 8 },  { "a.sgi", "pixel=35", 8 },
        { "b.sgi", "pixel=36", 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        // The module is chosen from the file name, and the new object is owned here.
        std::unique_ptr<OmekIo> writer(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        ASSERT_TRUE(writer);
        QemCore::Blob temp;
        ASSERT_TRUE(writer->SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                      reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        // The writer is destroyed before the file is read, so the checks see the file as it stays
        // on disk.
        writer.reset();
        const std::string text = qemtest::ReadFile(name);
        const std::string kind = std::string(c.file).substr(2);
        // Get32 follows this flag: big-endian for SGI, little-endian for BMP and TGA.
        Bytes f(text.size(), kind != "sgi");
        std::memcpy(f.data.data(), text.data(), text.size());
        // The low half of a little-endian 32-bit read is the 16-bit field at that place. This does
        // not hold for big-endian files, so the SGI branch uses be16.
        auto u16 = [&](std::size_t at) { return f.Get32(at) & 0xFFFFu; };
        auto be16 = [&](std::size_t at) { return static_cast<unsigned>(f.data[at] << 8 | f.data[at + 1]); };
        if (kind == "bmp") {
            // Rounds the row up to four bytes: 64 at 24 bits and 84 at 32 bits for the width of
            // 21.
            const std::size_t pitch = (static_cast<std::size_t>(w) * c.bits / 8 + 3) / 4 * 4;
            EXPECT_EQ(text.substr(0, 2), "BM");
            EXPECT_EQ(f.Get32(2), text.size());  // bfSize: the file as it lies on disk
            EXPECT_EQ(f.Get32(6), 0u);           // bfReserved1, bfReserved2
            const std::uint32_t offset = f.Get32(10);
            EXPECT_GE(offset, 54u);
            EXPECT_EQ(f.Get32(14), 40u);  // biSize
            EXPECT_EQ(f.Get32(18), static_cast<std::uint32_t>(w));
            EXPECT_EQ(f.Get32(22), static_cast<std::uint32_t>(h));  // positive: bottom row first
            EXPECT_EQ(u16(26), 1u);                                 // biPlanes
            EXPECT_EQ(u16(28), static_cast<unsigned>(c.bits));
            EXPECT_EQ(f.Get32(30), 0u);  // BI_RGB
            const std::uint32_t image = f.Get32(34);
            // For uncompressed images BMP allows an image size of 0; otherwise it must count the
            // padded rows, 64 * 9 = 576 at 24 bits.
            EXPECT_TRUE(image == 0 || image == pitch * h) << image;
            EXPECT_EQ(f.Get32(46), 0u);  // biClrUsed: no colour table
            EXPECT_EQ(f.Get32(50), 0u);  // biClrImportant
            // Stops before the pixel loop if the file is too short, since the loop indexes the
            // bytes directly. The TGA and SGI branches do the same.
            ASSERT_GE(text.size(), offset + pitch * h);
            // File row h - 1 - y holds image row y. Bytes 0 to 2 of a pixel are blue, green and
            // red, so channel 2 - k is compared; byte 3 is alpha.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < c.bits / 8; ++k)
                        ASSERT_EQ(f.data[offset + (h - 1 - y) * pitch + static_cast<std::size_t>(x * c.bits / 8 + k)],
                                  sample(x, y, k == 3 ? 3 : 2 - k, false))
                            << x << "," << y << " byte " << k;
        } else if (kind == "tga") {
            // The length of the ID field is not prescribed here, but the pixel offset has to
            // follow from it.
            const int id = f.data[0];
            EXPECT_EQ(f.data[1], 0);                 // no colour map
            EXPECT_EQ(f.data[2], c.bits == 8 ? 3 : 2);  // uncompressed grey or true colour
            for (int at = 3; at < 12; ++at)
                EXPECT_EQ(f.data[static_cast<std::size_t>(at)], 0) << "colour map or origin byte " << at;
            EXPECT_EQ(u16(12), static_cast<unsigned>(w));
            EXPECT_EQ(u16(14), static_cast<unsigned>(h));
            EXPECT_EQ(f.data[16], c.bits);
            // Image descriptor: attribute (alpha) bits in bits 0-3, left to
            // right, top row first, not interleaved.
            EXPECT_EQ(f.data[17], 0x20 | (c.bits == 32 ? 8 : 0));
            const std::size_t offset = 18 + static_cast<std::size_t>(id);
            ASSERT_GE(text.size(), offset + static_cast<std::size_t>(w * h * c.bits / 8));
            // True colour as BGR(A); the grey file's luma is the converter's.
            for (int y = 0; y < h && c.bits != 8; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < c.bits / 8; ++k)
                        ASSERT_EQ(f.data[offset + static_cast<std::size_t>((y * w + x) * c.bits / 8 + k)],
                                  sample(x, y, k == 3 ? 3 : 2 - k, false))
                            << x << "," << y << " byte " << k;
        } else {
            const bool sixteen = c.bits == 16;
            EXPECT_EQ(be16(0), 474u);
            EXPECT_EQ(f.data[2], 0);  // verbatim
            EXPECT_EQ(f.data[3], c.bits / 8);
            EXPECT_EQ(be16(4), 3u);
            EXPECT_EQ(be16(6), static_cast<unsigned>(w));
            EXPECT_EQ(be16(8), static_cast<unsigned>(h));
            // The picture has alpha, but both SGI pixel types written here store three channels.
            EXPECT_EQ(be16(10), 3u);
            EXPECT_EQ(f.Get32(12), 0u);                        // PIXMIN
            EXPECT_EQ(f.Get32(16), sixteen ? 65535u : 255u);   // PIXMAX
            EXPECT_EQ(f.Get32(20), 0u);                        // unused
            EXPECT_EQ(f.data[24 + 79], 0) << "the image name ends inside its 80 bytes";
            EXPECT_EQ(f.Get32(104), 0u);  // COLORMAP: normal pixels
            for (std::size_t at = 108; at < 512; ++at)
                ASSERT_EQ(f.data[at], 0) << "unused byte " << at;
            // One plane per channel, each bottom row first.
            const std::size_t bytes = sixteen ? 2 : 1;
            ASSERT_GE(text.size(), 512 + 3 * bytes * w * h);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Planes follow one another, each of h rows. At 8 bits, green of pixel (0,
                        // 0) lies in row 9 + 8 of the file, at 512 + 17 * 21 = 869.
                        const std::size_t at = 512 + bytes * ((static_cast<std::size_t>(k) * h + (h - 1 - y)) * w + x);
                        const unsigned got = sixteen ? be16(at) : f.data[at];
                        ASSERT_EQ(got, sample(x, y, k, sixteen)) << x << "," << y << " channel " << k;
                    }
        }
    }
}

// Each writable format of this file: what SaveImage writes, LoadImage
// reads back pixel for pixel (8-bit types keep the high byte).
TEST(StillRoundTrip, WritableFormatsArePixelExact)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    // At 24 bits a row of 13 pixels has 39 bytes, so the BMP case also has to drop its padding on
    // reading.
    const int w = 13, h = 7;
    std::vector<std::uint16_t> picture = imagetest::Picture8(w, h);
    for (int i = 0; i < w * h; ++i)
        picture[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint16_t>((i * 5 & 255) * 257);
    struct Case {
        const char* file;
        const char* options;
        // False for formats that store no alpha; what the reader puts into that component is then
        // left open.
        bool alpha;
        bool sixteen;
    } cases[] = {
        { "a.bmp", "pixel=1", false, false },    { "b.bmp", "pixel=12", true, false },
        { "a.tga", "pixel=16", false, false },   { "b.tga", "pixel=17", true, false },
        { "a.sgi", "pixel=35", false, false },   { "b.sgi", "pixel=36", false, true },
        { "a.tif", "pixel=10", false, false },   { "b.tif", "pixel=11", true, false },
        { "c.tif", "pixel=25", false, true },    { "d.tif", "pixel=26", false, true },
        { "e.tif", "pixel=6", true, true },      { "f.tif", "pixel=7", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        std::unique_ptr<OmekIo> writer(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        ASSERT_TRUE(writer);
        QemCore::Blob temp;
        ASSERT_TRUE(writer->SaveImage(name.c_str(), c.options, 0, nullptr, 0,
                                      reinterpret_cast<const char*>(picture.data()), w * h * 8, w, h, temp));
        // The writer still exists at this point, so SaveImage itself must have left a complete
        // file. The reader is a separate object that knows no more than the file name.
        std::unique_ptr<OmekIo> reader(OmekIo::New(OmekIo::GetType(name.c_str(), nullptr)));
        std::vector<std::uint16_t> back(static_cast<std::size_t>(w) * h * 4);
        int x = 0, y = 0, ext = 0;
        ASSERT_TRUE(reader->LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext, reinterpret_cast<char*>(back.data()),
                                      static_cast<int>(back.size() * 2), &x, &y, temp));
        ASSERT_EQ(x, w);
        ASSERT_EQ(y, h);
        // With 8-bit types the low byte cannot survive, so both sides are reduced to the high
        // byte; 16-bit types are compared in full.
        const int shift = c.sixteen ? 0 : 8;
        for (std::size_t i = 0; i < back.size(); ++i) {
            if (i % 4 == 3 && !c.alpha)
                continue;
            ASSERT_EQ(back[i] >> shift, picture[i] >> shift) << i;
        }
    }
}
