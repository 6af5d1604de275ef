// The GFL layer's own readers: EPOC multi-bitmap files ("psion5") and Palm
// resource databases ("prc") made here field by field from their layouts
// decode to the picture they were made of, headerless UYVY frames
// ("uyvyi") that ffmpeg writes decode as ffmpeg decodes them, and files
// these readers cannot read are refused with their reason.

#include "omek/image/GflSentinel.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/gfl/Gfl.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A namespace of their own: the image tests may be compiled as one file.
namespace gflown {

constexpr int kW = 37, kH = 11;

std::string Le(std::uint32_t v, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>(v >> (8 * k));
    return out;
}

std::string Be(std::uint32_t v, int bytes)
{
    std::string out;
    for (int k = bytes - 1; k >= 0; --k)
        out += static_cast<char>(v >> (8 * k));
    return out;
}

// A test picture: an 8-bit sample of component c (0 red, 1 green, 2 blue)
// at x, y, flat on the left (runs for the compressions), detail on the right.
std::uint32_t Sample(int x, int y, int c)
{
    return x < 9 ? static_cast<std::uint32_t>(40 * c + 20 * (y % 3))
                 : static_cast<std::uint32_t>((x * 29 + y * 53 + c * 71) & 0xff);
}

// An expected pixel as red, green, blue (8 bits each).
struct Rgb {
    std::uint32_t r, g, b;
};

// ---------------------------------------------------------------------------
// EPOC multi-bitmap files

// Marker RLE over values of `unit` bytes: a marker below 0x80 repeats the
// next value marker + 1 times, one of 0x80 or more is followed by
// 256 - marker values as they stand.
std::string MbmMarkers(const std::string& plain, std::size_t unit)
{
    std::string out;
    const std::size_t values = plain.size() / unit;
    const auto value = [&](std::size_t i) { return plain.substr(i * unit, unit); };
    for (std::size_t i = 0; i < values;) {
        std::size_t run = 1;
        while (i + run < values && run < 128 && value(i + run) == value(i))
            ++run;
        if (run >= 2) {
            out += static_cast<char>(run - 1);
            out += value(i);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < values && literal < 128 &&
               !(i + literal + 1 < values && value(i + literal) == value(i + literal + 1)))
            ++literal;
        out += static_cast<char>(256 - literal);
        out += plain.substr(i * unit, literal * unit);
        i += literal;
    }
    return out;
}

// 12-bit RLE: a 16-bit word of the repeat count less one (top 4 bits) and
// the 12-bit pixel.
std::string Mbm12(const std::string& plain)
{
    std::string out;
    const std::size_t values = plain.size() / 2;
    const auto pixel = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(plain[2 * i]) |
                                          static_cast<unsigned char>(plain[2 * i + 1]) << 8);
    };
    for (std::size_t i = 0; i < values;) {
        std::size_t run = 1;
        while (i + run < values && run < 16 && pixel(i + run) == pixel(i))
            ++run;
        out += Le(static_cast<std::uint32_t>((run - 1) << 12 | pixel(i)), 2);
        i += run;
    }
    return out;
}

struct MbmCase {
    int bits;
    int colour;                           // 0 grey, 1 colour
    int compression;                      // 0 none, 1 byte RLE, 2 12-bit, 3 16-bit, 4 24-bit
    std::uint32_t twipsX = 0, twipsY = 0; // the size in 1/1440 inch, 0 for none
};

// The file: UID1 0x10000037, UID2 0x10000042, UID3 0, the UIDs' checksum
// (39 64 39 47), the trailer offset; the bitmap (its length, header length
// 40, width, height, width and height in twips, bits a pixel, colour, palette size 0,
// compression, the pixel data); the trailer (1 bitmap, at 20). The pixel
// rows are padded to 32-bit words (24-bit rows to 12 bytes, 12-bit pixels
// in 16 bits), the leftmost
// pixel in the lowest bits of a byte; grey levels run from black to white,
// 4-bit colour indexes the system's 16 colours, 12-bit pixels are words
// 0x0RGB, 16-bit ones 5-6-5 words, 24-bit ones blue, green, red.
std::string MakeMbm(const MbmCase& c, std::vector<Rgb>* expected)
{
    static const Rgb kColour16[16] = {
        {0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0x80, 0x00, 0x00}, {0x80, 0x80, 0x00},
        {0x00, 0x80, 0x00}, {0xff, 0x00, 0x00}, {0xff, 0xff, 0x00}, {0x00, 0xff, 0x00},
        {0xff, 0x00, 0xff}, {0x00, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0x80, 0x00, 0x80},
        {0x00, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xaa, 0xaa, 0xaa}, {0xff, 0xff, 0xff},
    };
    const std::size_t line = c.bits == 24 ? (kW * 3 + 11) / 12 * 12 : (kW * (c.bits == 12 ? 16 : c.bits) + 31) / 32 * 4;
    std::string plain(line * kH, '\0');
    expected->clear();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t r = Sample(x, y, 0), g = Sample(x, y, 1), b = Sample(x, y, 2);
            char* row = &plain[line * y];
            if (c.bits <= 8) {
                const std::uint32_t top = (1u << c.bits) - 1;
                const std::uint32_t v = c.colour ? g % 16 : g >> (8 - c.bits);
                row[x * c.bits / 8] = static_cast<char>(row[x * c.bits / 8] | v << (x * c.bits % 8));
                expected->push_back(c.colour ? kColour16[v] : Rgb{v * 255 / top, v * 255 / top, v * 255 / top});
            } else if (c.bits == 12) {
                const std::uint32_t v = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
                std::memcpy(row + 2 * x, Le(v, 2).data(), 2);
                expected->push_back({(r >> 4) * 17, (g >> 4) * 17, (b >> 4) * 17});
            } else if (c.bits == 16) {
                const std::uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                std::memcpy(row + 2 * x, Le(v, 2).data(), 2);
                expected->push_back({(r >> 3) << 3 | r >> 5, (g >> 2) << 2 | g >> 6, (b >> 3) << 3 | b >> 5});
            } else {
                row[3 * x] = static_cast<char>(b);
                row[3 * x + 1] = static_cast<char>(g);
                row[3 * x + 2] = static_cast<char>(r);
                expected->push_back({r, g, b});
            }
        }
    const std::string data = c.compression == 0   ? plain
                             : c.compression == 2 ? Mbm12(plain)
                                                  : MbmMarkers(plain, c.compression == 1   ? 1
                                                                      : c.compression == 3 ? 2
                                                                                           : 3);
    const std::string bitmap = Le(static_cast<std::uint32_t>(40 + data.size()), 4) + Le(40, 4) + Le(kW, 4) + Le(kH, 4) +
                               Le(c.twipsX, 4) + Le(c.twipsY, 4) + Le(static_cast<std::uint32_t>(c.bits), 4) +
                               Le(static_cast<std::uint32_t>(c.colour), 4) + Le(0, 4) +
                               Le(static_cast<std::uint32_t>(c.compression), 4) + data;
    return Le(0x10000037, 4) + Le(0x10000042, 4) + Le(0, 4) + "\x39\x64\x39\x47" +
           Le(static_cast<std::uint32_t>(20 + bitmap.size()), 4) + bitmap + Le(1, 4) + Le(20, 4);
}

// ---------------------------------------------------------------------------
// Palm resource databases

// ScanLine compression of rows: per group of 8 bytes a byte whose bits
// (the highest first) mark the bytes that differ from the row above (all
// of the first row), then those bytes.
std::string PalmScanLine(const std::string& plain, std::size_t rowBytes)
{
    std::string out;
    for (std::size_t y = 0; y < plain.size() / rowBytes; ++y)
        for (std::size_t x = 0; x < rowBytes; x += 8) {
            unsigned mask = 0;
            std::string bytes;
            for (std::size_t k = 0; k < 8 && x + k < rowBytes; ++k) {
                const std::size_t i = y * rowBytes + x + k;
                if (y == 0 || plain[i] != plain[i - rowBytes]) {
                    mask |= 0x80u >> k;
                    bytes += plain[i];
                }
            }
            out += static_cast<char>(mask);
            out += bytes;
        }
    return out;
}

// RLE: pairs of a count (1 to 255) and a byte.
std::string PalmRle(const std::string& plain)
{
    std::string out;
    for (std::size_t i = 0; i < plain.size();) {
        std::size_t run = 1;
        while (i + run < plain.size() && run < 255 && plain[i + run] == plain[i])
            ++run;
        out += static_cast<char>(run);
        out += plain[i];
        i += run;
    }
    return out;
}

// PackBits over values of `unit` bytes, row by row: a signed count n, 0 to
// 127 for n + 1 values as they stand, -1 to -127 for the next value 1 - n
// times.
std::string PalmPackBits(const std::string& plain, std::size_t rowBytes, std::size_t unit)
{
    std::string out;
    for (std::size_t y = 0; y < plain.size() / rowBytes; ++y) {
        const std::string row = plain.substr(y * rowBytes, rowBytes);
        const std::size_t values = row.size() / unit;
        const auto value = [&](std::size_t i) { return row.substr(i * unit, unit); };
        for (std::size_t i = 0; i < values;) {
            std::size_t run = 1;
            while (i + run < values && run < 128 && value(i + run) == value(i))
                ++run;
            if (run >= 2) {
                out += static_cast<char>(1 - static_cast<int>(run));
                out += value(i);
                i += run;
                continue;
            }
            std::size_t literal = 1;
            while (i + literal < values && literal < 128 &&
                   !(i + literal + 1 < values && value(i + literal) == value(i + literal + 1)))
                ++literal;
            out += static_cast<char>(literal - 1);
            out += row.substr(i * unit, literal * unit);
            i += literal;
        }
    }
    return out;
}

struct PalmCase {
    const char* name;
    int version;     // 0 to 3
    int bits;        // 1, 2, 4, 8, 16
    int compression; // 0 ScanLine, 1 RLE, 2 PackBits, 0xFF none
    bool colourTable;
    int pixelFormat; // version 3, 16 bits: 1 5-6-5, 2 5-6-5 little-endian
    bool family;     // behind a 1-bit bitmap of the same picture (and the high-density marker for version 3)
};

// The system palette's colours that its definition names, by index.
struct SystemColour {
    std::uint32_t index;
    Rgb rgb;
};
const SystemColour kSystem[] = {
    {0, {0xff, 0xff, 0xff}},   {1, {0xff, 0xcc, 0xff}},   {6, {0xff, 0xff, 0xcc}},   {18, {0xcc, 0xff, 0xff}},
    {53, {0x99, 0x00, 0x99}},  {107, {0x00, 0x00, 0x99}}, {108, {0xff, 0xff, 0x66}}, {125, {0xff, 0x00, 0x00}},
    {214, {0x00, 0x33, 0x00}}, {215, {0x11, 0x11, 0x11}}, {224, {0xee, 0xee, 0xee}}, {225, {0xc0, 0xc0, 0xc0}},
    {229, {0x00, 0x80, 0x80}}, {230, {0x00, 0x00, 0x00}}, {255, {0x00, 0x00, 0x00}},
};

// One bitmap of the test picture: the header (width, height, bytes a row,
// flags: 0x8000 compressed, 0x4000 colour table, 0x0400 direct colour;
// bits a pixel, version; versions 1 and 2: the next bitmap in 4-byte words,
// transparent index, compression, 2 reserved bytes; version 3: header size
// 24, pixel format, a reserved byte, compression, density 72, transparent
// value, the next bitmap in bytes), the colour table (a count, then index,
// red, green, blue), for version 2 at 16 bits the direct information (5,
// 6, 5 bits, a reserved byte, the transparent colour), then the pixels,
// compressed ones after their size (16 bits, 32 in version 3). Rows are
// padded to an even number of bytes, pixels fill a byte from its highest
// bits; without a colour table 1 to 4 bits are grey from white (0) down.
std::string PalmBitmap(const PalmCase& c, std::uint32_t next, std::vector<Rgb>* expected)
{
    const std::size_t rowBytes = (kW * c.bits + 15) / 16 * 2;
    std::string plain(rowBytes * kH, '\0');
    std::string table;
    if (c.colourTable) {
        table = Be(256, 2);
        for (std::uint32_t i = 0; i < 256; ++i)
            table += Be(i, 1) + Be(255 - i, 1) + Be(i * 5 & 0xff, 1) + Be(i * 3 & 0xff, 1);
    }
    expected->clear();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint32_t r = Sample(x, y, 0), g = Sample(x, y, 1), b = Sample(x, y, 2);
            char* row = &plain[rowBytes * y];
            if (c.bits == 16) {
                const std::uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                std::memcpy(row + 2 * x, (c.pixelFormat == 2 ? Le(v, 2) : Be(v, 2)).data(), 2);
                expected->push_back({(r >> 3) << 3 | r >> 5, (g >> 2) << 2 | g >> 6, (b >> 3) << 3 | b >> 5});
                continue;
            }
            const std::uint32_t top = (1u << c.bits) - 1;
            std::uint32_t v = g >> (8 - c.bits);
            if (c.bits == 8 && !c.colourTable)
                v = kSystem[(x + 3 * y) % (sizeof kSystem / sizeof kSystem[0])].index;
            const int bit = x * c.bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | v << (8 - c.bits - bit % 8));
            if (c.colourTable)
                expected->push_back({255 - v, v * 5 & 0xff, v * 3 & 0xff});
            else if (c.bits == 8)
                expected->push_back(kSystem[(x + 3 * y) % (sizeof kSystem / sizeof kSystem[0])].rgb);
            else
                expected->push_back({255 - v * 255 / top, 255 - v * 255 / top, 255 - v * 255 / top});
        }
    const bool compressed = c.compression != 0xff;
    std::string data = c.compression == 0   ? PalmScanLine(plain, rowBytes)
                       : c.compression == 1 ? PalmRle(plain)
                       : c.compression == 2 ? PalmPackBits(plain, rowBytes, c.bits == 16 ? 2 : 1)
                                            : plain;
    if (compressed)
        data = (c.version == 3 ? Be(static_cast<std::uint32_t>(4 + data.size()), 4)
                               : Be(static_cast<std::uint32_t>(2 + data.size()), 2)) +
               data;
    const std::uint32_t flags =
        (compressed ? 0x8000 : 0) | (c.colourTable ? 0x4000 : 0) | (c.bits == 16 && c.version == 2 ? 0x0400 : 0);
    std::string header = Be(kW, 2) + Be(kH, 2) + Be(static_cast<std::uint32_t>(rowBytes), 2) + Be(flags, 2) +
                         Be(c.version == 0 ? 0 : static_cast<std::uint32_t>(c.bits), 1) +
                         Be(static_cast<std::uint32_t>(c.version), 1);
    if (c.version < 3)
        header += Be(next / 4, 2) + Be(0, 1) + Be(c.version == 2 ? static_cast<std::uint32_t>(c.compression) : 0, 1) +
                  Be(0, 2);
    else
        header += Be(24, 1) + Be(static_cast<std::uint32_t>(c.bits == 16 ? c.pixelFormat : 0), 1) + Be(0, 1) +
                  Be(static_cast<std::uint32_t>(c.compression), 1) + Be(72, 2) + Be(0, 4) + Be(next, 4);
    const std::string direct =
        c.bits == 16 && c.version == 2 ? Be(5, 1) + Be(6, 1) + Be(5, 1) + Be(0, 1) + Be(0, 4) : "";
    return header + table + direct + data;
}

// A resource database: the 78-byte header (the name padded with NULs to
// 32 bytes, attributes 0x0001 for resources, version 1, three dates, the
// modification number, application and sort information IDs, type "appl",
// creator "GflT", unique ID seed, next record list, the number of
// entries), the entries (type, ID, file offset), two bytes of padding and
// the resources' data: a version resource, then the bitmap resource.
std::string PalmDatabase(const std::string& bitmaps)
{
    const std::string version = std::string("1.0") + '\0';
    std::string name = "GFL test";
    name.resize(32, '\0');
    const std::uint32_t data = 78 + 2 * 10 + 2;
    return name + Be(0x0001, 2) + Be(1, 2) + Be(0xB8C5F180, 4) + Be(0xB8C5F180, 4) + Be(0, 4) + Be(1, 4) + Be(0, 4) +
           Be(0, 4) + "applGflT" + Be(0, 4) + Be(0, 4) + Be(2, 2) + "tver" + Be(1000, 2) + Be(data, 4) + "Tbmp" +
           Be(1000, 2) + Be(data + static_cast<std::uint32_t>(version.size()), 4) + Be(0, 2) + version + bitmaps;
}

std::string MakePrc(const PalmCase& c, std::vector<Rgb>* expected)
{
    if (!c.family)
        return PalmDatabase(PalmBitmap(c, 0, expected));
    // A 1-bit version 1 bitmap first, its next-bitmap offset leading to the
    // case's bitmap (through the 16-byte marker bitmap for version 3).
    std::vector<Rgb> ignored;
    const PalmCase low = {"low", 1, 1, 0xff, false, 0, false};
    const std::string first = PalmBitmap(low, 0, &ignored);
    const std::uint32_t step = static_cast<std::uint32_t>((first.size() + 3) / 4 * 4);
    std::string family = PalmBitmap(low, step, &ignored);
    family.resize(step, '\0');
    if (c.version == 3)
        family += Be(0, 2) + Be(0, 2) + Be(0, 2) + Be(0, 2) + Be(0xff, 1) + Be(1, 1) + Be(0, 2) + Be(0, 4);
    return PalmDatabase(family + PalmBitmap(c, 0, expected));
}

// ---------------------------------------------------------------------------

class GflOwnReadersTest : public ::testing::Test {
protected:
    GflOwnReadersTest() { OmekFormatRegistry::Register(OmekGflFormat()); }
    ~GflOwnReadersTest() override
    {
        OmekConfigResetSettings();
        OmekFormatRegistry::Unregister(OmekGflFormat());
    }

    std::string Save(const std::string& file, const std::string& bytes)
    {
        const std::string name = dir.File(file.c_str());
        qemtest::WriteFile(name, bytes);
        return name;
    }

    // The file opened as a GFL clip of that format and size, its frame in
    // the internal image.
    void Open(const std::string& name, const char* format, int w, int h, std::vector<std::uint16_t>* image,
              int aspectX = 0, int aspectY = 0)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false)) << (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
        EXPECT_STREQ(clip->GetFormatDescription(false), format);
        EXPECT_EQ(clip->mX, w);
        EXPECT_EQ(clip->mY, h);
        EXPECT_EQ(clip->mAspectX, aspectX);
        EXPECT_EQ(clip->mAspectY, aspectY);
        image->assign(static_cast<std::size_t>(w) * h * 4, 0);
        QemCore::Blob temp;
        int x = 0, y = 0, ext = 0;
        ASSERT_TRUE(clip->LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext, reinterpret_cast<char*>(image->data()),
                                    static_cast<int>(image->size() * 2), &x, &y, temp));
        EXPECT_EQ(x, w);
        EXPECT_EQ(y, h);
    }

    // Grey pictures come with the full 16-bit alpha, colour pictures
    // (widened to 8-bit RGBA) with the full 8-bit alpha.
    static int Mismatches(const std::vector<std::uint16_t>& image, const std::vector<Rgb>& expected, bool grey)
    {
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size() && 4 * i + 3 < image.size(); ++i) {
            const std::uint16_t* got = &image[4 * i];
            wrong += got[0] != expected[i].r * 256 || got[1] != expected[i].g * 256 || got[2] != expected[i].b * 256 ||
                     got[3] != (grey ? 0xffff : 0xff00);
        }
        return wrong;
    }

    imagetest::Modules modules;
    qemtest::TempDir dir;
};

TEST_F(GflOwnReadersTest, MultiBitmapFilesDecodeToTheirPicture)
{
    const MbmCase cases[] = {
        {1, 0, 0},
        {2, 0, 1},
        {4, 0, 0},
        {8, 0, 1},
        {4, 1, 1},
        {12, 1, 0},
        {12, 1, 2},
        {16, 1, 0},
        {16, 1, 3},
        {24, 1, 0},
        {24, 1, 4},
        {24, 1, 1},
        // 144 x 72 pixels per inch: the aspect pair is (72, 144).
        {8, 0, 0, kW * 10, kH * 20},
    };
    for (const MbmCase& c : cases) {
        const std::string file = "b" + std::to_string(c.bits) + "c" + std::to_string(c.colour) + "z" +
                                 std::to_string(c.compression) + "t" + std::to_string(c.twipsX) + ".mbm";
        SCOPED_TRACE(file);
        std::vector<Rgb> expected;
        const std::string bytes = MakeMbm(c, &expected);
        const std::string name = Save(file, bytes);
        EXPECT_EQ(gflDetectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size())),
                  gflGetFormatIndexByName("psion5"));
        std::vector<std::uint16_t> image;
        Open(name, "psion5", kW, kH, &image, c.twipsX ? 72 : 0, c.twipsX ? 144 : 0);
        EXPECT_EQ(Mismatches(image, expected, c.colour == 0), 0);
    }
}

TEST_F(GflOwnReadersTest, PalmBitmapsDecodeToTheirPicture)
{
    const PalmCase cases[] = {
        {"v0-1bit", 0, 1, 0xff, false, 0, false},
        {"v1-2bit-scanline", 1, 2, 0, false, 0, true},
        {"v1-4bit", 1, 4, 0xff, false, 0, true},
        {"v2-8bit-system", 2, 8, 0xff, false, 0, true},
        {"v2-8bit-table-rle", 2, 8, 1, true, 0, true},
        {"v2-8bit-system-packbits", 2, 8, 2, false, 0, true},
        {"v2-4bit-table-scanline", 2, 4, 0, true, 0, false},
        {"v2-16bit-packbits", 2, 16, 2, false, 0, true},
        {"v2-16bit", 2, 16, 0xff, false, 0, false},
        {"v3-16bit-le", 3, 16, 0xff, false, 2, true},
        {"v3-16bit-be-packbits", 3, 16, 2, false, 1, false},
        {"v3-8bit-scanline", 3, 8, 0, false, 0, true},
    };
    for (const PalmCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgb> expected;
        const std::string bytes = MakePrc(c, &expected);
        const std::string name = Save(std::string(c.name) + ".prc", bytes);
        EXPECT_EQ(gflDetectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size())),
                  gflGetFormatIndexByName("prc"));
        std::vector<std::uint16_t> image;
        Open(name, "prc", kW, kH, &image);
        EXPECT_EQ(Mismatches(image, expected, c.bits < 8 && !c.colourTable), 0);
    }
}

TEST_F(GflOwnReadersTest, UyvyFramesDecodeAsFfmpegDecodesThem)
{
    // Frames of exactly their raster's size, and a 720 x 243 one padded to a
    // multiple of 256 pixels.
    struct Case {
        int w, h;
        std::size_t padding; // bytes
    } cases[] = {{720, 240, 0}, {1280, 720, 0}, {720, 243, 2 * (175104 - 720 * 243)}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size);
        const std::string name = dir.File((size + ".uyvy").c_str());
        // The test source makes pictures of even sizes: an odd height is cut from a taller one.
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.w) + "x" +
                               std::to_string(c.h + c.h % 2) +
                               " -frames:v 1 -vf format=rgb24,crop=" + std::to_string(c.w) + ":" + std::to_string(c.h) +
                               ":0:0 -f rawvideo -pix_fmt uyvy422 '" + name + "' 2>&1");
        const std::string rgba = name + ".rgba";
        qemtest::CommandOutput("ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s " + size + " -i '" + name +
                               "' -sws_flags bicubic+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgba '" + rgba +
                               "' 2>&1");
        if (c.padding)
            qemtest::WriteFile(name, qemtest::ReadFile(name) + std::string(c.padding, '\0'));
        const std::string reference = qemtest::ReadFile(rgba);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.w) * c.h * 4);
        std::vector<std::uint16_t> image;
        Open(name, "uyvyi", c.w, c.h, &image);
        int wrong = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            wrong += image[i] != static_cast<unsigned char>(reference[i]) * 256u;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GflOwnReadersTest, UnreadableFilesAreRefusedWithTheirReason)
{
    std::vector<Rgb> ignored;
    const std::string mbm = MakeMbm({8, 0, 1}, &ignored);
    std::string mbm8 = MakeMbm({8, 0, 0}, &ignored);
    mbm8[20 + 28] = 1; // colour: 8-bit colour indexes the 256-colour palette
    std::string mbmTrailer = mbm;
    mbmTrailer.replace(mbm.size() - 8, 4, Le(0, 4)); // a trailer of no bitmap
    // The bitmap's first 30 bytes of RLE data alone, its length and the
    // trailer offset made to fit.
    const std::string cut =
        mbm.substr(0, 16) + Le(20 + 70, 4) + Le(70, 4) + mbm.substr(24, 36 + 30) + Le(1, 4) + Le(20, 4);
    const PalmCase table = {"table", 2, 8, 0xff, true, 0, false};
    const std::string prc = MakePrc(table, &ignored);
    std::string noBitmap = prc;
    noBitmap.replace(78 + 10, 4, "tSTR");
    std::string indirect = prc;
    indirect[104 + 6] = static_cast<char>(indirect[104 + 6] | 0x10); // flags: indirect (pixels elsewhere in memory)
    const std::string shortTable = prc.substr(0, 78 + 22 + 4 + 16 + 2 + 100);
    struct Case {
        const char* what;
        const char* format;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"MBM cut inside its RLE data", "psion5", cut, "RLE data ends before the picture"},
        {"MBM of 8-bit colour", "psion5", mbm8, "the 256-colour palette it indexes is not known here"},
        {"MBM whose trailer ends the file", "psion5", mbmTrailer, "no bitmap in the trailer"},
        {"MBM shorter than its header", "psion5", mbm.substr(0, 12), "not a multi-bitmap file (UIDs)"},
        {"database without a bitmap", "prc", noBitmap, "no bitmap resource (Tbmp, tAIB) inside the file"},
        {"colour table past the end", "prc", shortTable, "colour table too long"},
        {"database header cut", "prc", prc.substr(0, 40), "not a Palm resource database"},
        {"indirect bitmap", "prc", indirect, "indirect bitmap: its pixels or colours are not in the file"},
        {"UYVY of no raster", "uyvyi", std::string(720 * 240 * 2 + 4, '\x80'), "no known raster has a frame of"},
        {"UYVY of odd pixel pairs", "uyvyi", std::string(6, '\x80'), "is not whole pixel pairs"},
    };
    std::vector<std::uint16_t> out(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, c.bytes.data(),
                                       static_cast<int>(c.bytes.size()), 0, 2, 2, false, 50,
                                       gflGetFormatIndexByName(c.format)));
        EXPECT_TRUE(log.HasPart(c.reason));
    }
}

} // namespace gflown
