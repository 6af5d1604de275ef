// Import of the packed 10-bit and 12-bit families (0x04, 0x07 to 0x0f): the
// worked bytes of each packing, the 12-bit period in both word orders, the
// end of a line (the lone pixel's Cr, unpadded rows, buffers that end at an
// inaccessible page), and the vector decoders against their plain loops.
#include "render/QemRenderFormat.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportUnits.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

float S10(unsigned v) { return float(v) * (1.0f / 1023.0f); }
float S12(unsigned v) { return float(v) * (1.0f / 4095.0f); }

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Imports one line of width pixels from exactly the given bytes (the buffer
// ends at an inaccessible page) and returns the float pixels.
std::vector<float> ImportLine(int code, std::uint32_t flags, const std::vector<std::uint8_t>& bytes, int width,
                              int pitch = 0, const float* matrix = kIdentity)
{
    GuardedBuffer src(bytes.size());
    std::memcpy(src.Data(), bytes.data(), bytes.size());
    std::vector<float> out(std::size_t(width) * 4, -7.0f);
    EXPECT_EQ(qemrender_import_dispatch(src.Data(), out.data(), width, 1, 0, 1, pitch, code, flags, matrix), 1)
        << std::hex << code;
    return out;
}

// The values of a layout-13 line: slot 0 of every pixel, back to integers.
std::vector<unsigned> Samples(const std::vector<float>& pixels, unsigned max)
{
    std::vector<unsigned> v;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const float f = pixels[i] * float(max);
        v.push_back(unsigned(f + 0.5f));
        EXPECT_EQ(Bits(pixels[i]), Bits(float(v.back()) * (max == 1023 ? 1.0f / 1023.0f : 1.0f / 4095.0f)));
        EXPECT_TRUE(pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2] && pixels[i] == pixels[i + 3]);
    }
    return v;
}

// The worked bytes of the packings, read as single-component lines.
TEST(ImportPacked, WorkedBytes)
{
    struct Case {
        int family;
        std::vector<std::uint8_t> bytes;
        std::vector<unsigned> values;
    };
    const Case cases[] = {
        // Little-endian words: the samples 1, 2, 3 in each family, and the
        // bytes of one family read as its pair partner.
        {0x07, {0x0c, 0x20, 0x40, 0x00}, {1, 2, 3}},
        {0x08, {0x0c, 0x20, 0x40, 0x00}, {3, 2, 1}},
        {0x08, {0x04, 0x20, 0xc0, 0x00}, {1, 2, 3}},
        {0x09, {0x01, 0x08, 0x30, 0x00}, {1, 2, 3}},
        {0x0a, {0x01, 0x08, 0x30, 0x00}, {3, 2, 1}},
        {0x0a, {0x03, 0x08, 0x10, 0x00}, {1, 2, 3}},
        // Spare bits set: three zeros.
        {0x07, {0x03, 0x00, 0x00, 0x00}, {0, 0, 0}},
        {0x08, {0x03, 0x00, 0x00, 0x00}, {0, 0, 0}},
        {0x09, {0x00, 0x00, 0x00, 0xc0}, {0, 0, 0}},
        {0x0a, {0x00, 0x00, 0x00, 0xc0}, {0, 0, 0}},
        // Big-endian words with the spare bits on top.
        {0x0b, {0x00, 0x30, 0x08, 0x01}, {1, 2, 3}},
        {0x0c, {0x00, 0x30, 0x08, 0x01}, {3, 2, 1}},
        {0x0c, {0x00, 0x10, 0x08, 0x03}, {1, 2, 3}},
        {0x0c, {0x3f, 0xf0, 0x00, 0x00}, {1023, 0, 0}},
        {0x0b, {0x3f, 0xf0, 0x00, 0x00}, {0, 0, 1023}},
        {0x0b, {0xc0, 0x00, 0x00, 0x00}, {0, 0, 0}},
        {0x0c, {0xc0, 0x00, 0x00, 0x00}, {0, 0, 0}},
        // Upper bits in three bytes, the low bits gathered in the fourth.
        {0x04, {0xff, 0x80, 0x00, 0x13}, {1023, 512, 1}},
        {0x04, {0xff, 0x00, 0x80, 0x33}, {1023, 0, 515}},
        {0x04, {0xff, 0x00, 0x80, 0xf3}, {1023, 0, 515}},
        // 12 bits, most significant bit first.
        {0x0d, {0xab, 0xcd, 0xef}, {0xabc, 0xdef}},
        {0x0d, {0x00, 0x10, 0x02, 0x00, 0x30, 0x04}, {1, 2, 3, 4}},
        {0x0d, {0x00, 0x0f, 0xff}, {0, 4095}},
        // 12 bits, least significant bit first, in bytes and in big-endian
        // words.
        {0x0f, {0x21, 0x43, 0x65}, {0x321, 0x654}},
        {0x0e, {0x00, 0x65, 0x43, 0x21}, {0x321, 0x654}},
        {0x0e, {0x00, 0x00, 0x0a, 0xbc}, {0xabc, 0}},
        {0x0f, {0xbc, 0x0a, 0x00}, {0xabc, 0}},
        // The period of eight samples in each family's bytes, and each
        // family's bytes read as the other.
        {0x0f,
         {0x23, 0x61, 0x45, 0x89, 0xc7, 0xab, 0xef, 0x2d, 0x01, 0x45, 0x83, 0x67},
         {0x123, 0x456, 0x789, 0xabc, 0xdef, 0x012, 0x345, 0x678}},
        {0x0e,
         {0x89, 0x45, 0x61, 0x23, 0x2d, 0xef, 0xab, 0xc7, 0x67, 0x83, 0x45, 0x01},
         {0x123, 0x456, 0x789, 0xabc, 0xdef, 0x012, 0x345, 0x678}},
        {0x0e,
         {0x23, 0x61, 0x45, 0x89, 0xc7, 0xab, 0xef, 0x2d, 0x01, 0x45, 0x83, 0x67},
         {0x589, 0x614, 0xd23, 0xef2, 0x7ab, 0x67c, 0x583, 0x014}},
        {0x0f,
         {0x89, 0x45, 0x61, 0x23, 0x2d, 0xef, 0xab, 0xc7, 0x67, 0x83, 0x45, 0x01},
         {0x589, 0x614, 0xd23, 0xef2, 0x7ab, 0x67c, 0x583, 0x014}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "family " << c.family << " bytes " << int(c.bytes[0]));
        const int width = int(c.values.size());
        const unsigned max = MaxValue(c.family);
        EXPECT_EQ(Samples(ImportLine(c.family << 8 | 13, 0, c.bytes, width, int(c.bytes.size())), max), c.values);
        // The test model reads the same values from the same bytes.
        for (int k = 0; k < width; ++k)
            EXPECT_EQ(ReadValue(c.family, c.bytes.data(), std::int64_t(c.bytes.size()), k), c.values[k]);
    }
}

// Pixels of the other layouts at the positions the packings give them.
TEST(ImportPacked, WorkedPixels)
{
    const float one = 1.0f;
    struct Case {
        const char* what;
        int code;
        std::vector<std::uint8_t> bytes;
        int width, pitch;
        std::vector<std::vector<float>> pixels;
    };
    const Case cases[] = {
        // A 0x0f RGB pixel 1, 2, 3 takes a 5-byte row; 0x0e holds it as a
        // whole word and a word whose last byte has 0 in its low nibble.
        {"0x0f RGB at width 1", 0x0f07, {0x01, 0x20, 0x00, 0x03, 0x00, 0xee, 0xee, 0xee}, 1, 8,
         {{S12(1), S12(2), S12(3), one}}},
        {"0x0e RGB at width 1", 0x0e07, {0x03, 0x00, 0x20, 0x01, 0xee, 0xee, 0xee, 0xe0}, 1, 8,
         {{S12(1), S12(2), S12(3), one}}},
        // 0x0d: the second pixel of a 9-byte group starts at a nibble; a
        // four-component pixel is six whole bytes, A, B, G, R.
        {"0x0d RGB at width 3",
         0x0d07,
         {0x00, 0x10, 0x02, 0x00, 0x30, 0x04, 0x00, 0x50, 0x06, 0x00, 0x70, 0x08, 0x00, 0x9e, 0xee, 0xee},
         3,
         16,
         {{S12(1), S12(2), S12(3), one}, {S12(4), S12(5), S12(6), one}, {S12(7), S12(8), S12(9), one}}},
        {"0x0d ABGR at width 2",
         0x0d08,
         {0x00, 0x10, 0x02, 0x00, 0x30, 0x04, 0x00, 0x50, 0x06, 0x00, 0x70, 0x08},
         2,
         0,
         {{S12(4), S12(3), S12(2), S12(1)}, {S12(8), S12(7), S12(6), S12(5)}}},
        // A 10-bit ABGR pixel straddles words: the fourth pixel of width 4
        // is word 4 and the first value of word 5 (here 0x09, 0x0b, 0x04).
        {"0x09 ABGR at width 4",
         0x0908,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x08, 0x30, 0x00, 0x04, 0x00, 0x00, 0x00},
         4,
         0,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {S10(4), S10(3), S10(2), S10(1)}}},
        {"0x0b ABGR at width 4",
         0x0b08,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x30, 0x08, 0x01, 0x00, 0x00, 0x00, 0x04},
         4,
         0,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {S10(4), S10(3), S10(2), S10(1)}}},
        // Layout 1 of 0x0c at width 3 with a pitch of 12: the third pixel
        // takes Cb from word 1 slot 1, Y from word 1 slot 2, Cr from word 2
        // slot 0 (replicated chroma, no matrix).
        {"0x0c UYVY at width 3",
         0x0c01,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x30, 0x00, 0x00},
         3,
         12,
         {{0, 0, 0, one}, {0, 0, 0, one}, {S10(2), S10(512), S10(3), one}}},
        // 0x0d layout 1 at width 5 with a pitch of 20: the fifth pixel's Cb
        // in bytes 12-13, Y in 13-14, Cr in 15-16.
        {"0x0d UYVY at width 5",
         0x0d01,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x02, 0x00, 0x30, 0xee, 0xee, 0xee},
         5,
         20,
         {{0, 0, 0, one}, {0, 0, 0, one}, {0, 0, 0, one}, {0, 0, 0, one}, {S12(1), S12(2), S12(3), one}}},
        // v210: word 0 = Cb0 Y0 Cr0, word 1 = Y1 Cb2 Y2, ... from bit 0 up.
        {"v210",
         0x0901,
         {0x40, 0x00, 0x04, 0x20, 0x00, 0x00, 0x88, 0x20, 0x00, 0x10, 0x22, 0x08, 0x00, 0x92, 0x01, 0x3f},
         6,
         0,
         {{S10(64), S10(256), S10(512), one},
          {S10(64), S10(0), S10(512), one},
          {S10(512), S10(520), S10(0), one},
          {S10(512), S10(132), S10(0), one},
          {S10(130), S10(512), S10(100), one},
          {S10(130), S10(1008), S10(100), one}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> got = ImportLine(c.code, 0x200, c.bytes, c.width, c.pitch);
        ASSERT_EQ(got.size(), c.pixels.size() * 4);
        for (std::size_t p = 0; p < c.pixels.size(); ++p)
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(Bits(got[4 * p + s]), Bits(c.pixels[p][s]))
                    << "pixel " << p << " slot " << s << ": " << got[4 * p + s] * 1023 << " "
                    << c.pixels[p][s] * 1023;
    }
}

// The lone last pixel of an odd-width 4:2:2 line takes its pair's Cr when
// the packing unit that holds it lies inside the line (the caller's pitch,
// or the derived one), and neutral 0.5 when it does not; no byte past the
// line is read either way (the buffer ends at an inaccessible page).
TEST(ImportPacked, LonePixelCrInsideOrNeutral)
{
    struct Case {
        int code, width;
        std::uint32_t flags;
        int pitch;
        bool inside;
    };
    const Case cases[] = {
        // 10-bit: layout 1 lacks it at widths of 3 mod 6, layout 2 at 1 and 3
        // mod 6, layout 3 at every odd width.
        {0x0901, 3, 0, 0, false},     {0x0901, 5, 0, 0, true},       {0x0901, 1927, 0, 0, true},
        {0x0901, 1923, 0, 0, false},  {0x0701, 9, 0, 0, false},      {0x0a02, 1, 0, 0, false},
        {0x0802, 7, 0, 0, false},     {0x0b02, 5, 0, 0, true},       {0x0c03, 1, 0, 0, false},
        {0x0403, 5, 0, 0, false},     {0x0401, 3, 0, 0, false},      {0x0c01, 3, 0, 12, true},
        {0x0901, 5, 0x10, 0, false},  {0x0901, 5, 0x10, 16, true},
        // 12-bit: layouts 1 and 2 lack it at widths of 1 mod 4, layout 3 at 7
        // mod 8; unpadded rows at every odd width.
        {0x0d01, 5, 0, 0, false},     {0x0d01, 5, 0, 20, true},      {0x0d01, 3, 0, 0, true},
        {0x0d01, 3, 0x10, 0, false},  {0x0d03, 7, 0, 0, false},      {0x0d03, 5, 0, 0, true},
        {0x0e01, 5, 0, 0, false},     {0x0f01, 5, 0, 0, false},      {0x0e02, 1921, 0, 0, false},
        {0x0f02, 1923, 0, 0, true},   {0x0e03, 7, 0, 0, false},      {0x0f03, 7, 0, 0, false},
        {0x0f03, 7, 0, 36, true},     {0x0e03, 1927, 0, 0, false},   {0x0e03, 7, 0, 36, true},
        // Floats: the derived pitch never holds it.
        {0x0101, 1, 0, 0, false},     {0x1202, 3, 0, 0, false},      {0x0103, 5, 0, 72, true},
    };
    for (const Case& c : cases) {
        const int family = c.code >> 8, layout = c.code & 0xff;
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " width " << c.width << " pitch "
                                        << c.pitch << " flags " << c.flags);
        const std::int64_t pitch = c.pitch ? c.pitch : ReferencePitch(family, layout, c.width, c.flags);
        std::vector<std::uint8_t> line(std::size_t(std::max(pitch, ReferenceLineBytes(family, layout, c.width))) + 64);
        // Stored Cr of the lone pair 3/4 of full scale; every other value 1.
        const std::int64_t pair = (c.width - 1) / 2 * (layout == 3 ? 6 : 4);
        const std::int64_t cr = pair + (layout == 1 ? 2 : 3);
        const std::uint32_t max = MaxValue(family), crValue = max ? max / 4 * 3 : Bits(0.75f);
        for (std::int64_t k = 0; k <= cr; ++k)
            WriteValue(family, line.data(), k, k == cr ? crValue : max ? 1 : Bits(1.0f / 64));
        line.resize(std::size_t(ImageBytes(family, layout, c.width, 1, c.pitch, c.flags)));
        const std::vector<float> got = ImportLine(c.code, c.flags | 0x200, line, c.width, c.pitch);
        const float want = c.inside ? ImportScale(family, crValue) : 0.5f;
        EXPECT_EQ(got[4 * std::size_t(c.width - 1) + 2], want);
        // The model agrees.
        std::vector<float> model(got.size());
        ReferenceImport(line.data(), model.data(), c.width, 1, 0, 1, c.pitch, c.code, c.flags | 0x200, kIdentity);
        EXPECT_EQ(model, got);
    }
}

// Unpadded rows (flag 0x10, pitch 0) end at the last byte that holds a
// value's bits. Where a partly filled last word keeps its first value in
// its upper bytes (0x07, 0x0a, 0x0b), or its low bits in its fourth byte
// (0x04), or a 0x0e row ends inside a word, the bytes past the row are not
// read and count as zero bits.
TEST(ImportPacked, UnpaddedRowsReadNothingPastTheirEnd)
{
    struct Case {
        int family, width;
        std::vector<unsigned> values;  // what a single-component line of the stored values 1000, 1001, ... gives
    };
    const Case cases[] = {
        {0x07, 1, {0}},    {0x0a, 1, {0}},       {0x0b, 1, {0}},       {0x08, 1, {1000}},   {0x09, 1, {1000}},
        {0x0c, 1, {1000}}, {0x04, 1, {1000 & ~3u}}, {0x07, 4, {1000, 1001, 1002, 0}}, {0x09, 4, {1000, 1001, 1002, 1003}},
        {0x04, 2, {1000 & ~3u, 1001 & ~3u}}, {0x0e, 1, {0}}, {0x0e, 3, {1000, 1001, 1002 & 0xff}}, {0x0f, 1, {1000}},
        {0x0d, 3, {1000, 1001, 1002}}, {0x0e, 8, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.family << std::dec << " width " << c.width);
        std::vector<std::uint8_t> line(64, 0);
        for (int k = 0; k < 24; ++k)
            WriteValue(c.family, line.data(), k, 1000 + k);
        line.resize(std::size_t(ReferenceLineBytes(c.family, 13, c.width)));
        EXPECT_EQ(Samples(ImportLine(c.family << 8 | 13, 0x10, line, c.width), MaxValue(c.family)), c.values);
    }
}

// The last line of an image ends exactly at an inaccessible page, at widths
// of every residue the line ends care about (1 and 3 mod 6, 1 mod 4, 7 mod
// 8), unpadded and padded, through every layout of the packed families; the
// floats equal the model's.
TEST(ImportPacked, LastLineEndsAtTheBuffer)
{
    std::mt19937 random(75);
    const float* matrix = qemrender_get_colormatrix(3, 1);
    for (int family : {0x04, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f})
        for (int layout : {1, 2, 3, 5, 7, 8, 12, 13})
            for (int width : {1921, 1923, 1925, 1927, 1917})
                for (std::uint32_t flags : {0x10u, 0u, 0x211u}) {
                    SCOPED_TRACE(testing::Message() << std::hex << family << " " << layout << std::dec << " width "
                                                    << width << " flags " << flags);
                    const std::int64_t bytes = ImageBytes(family, layout, width, 2, 0, flags);
                    GuardedBuffer src{std::size_t(bytes)};
                    for (std::int64_t i = 0; i < bytes; ++i)
                        src.Data()[i] = std::uint8_t(random());
                    const int code = family << 8 | layout;
                    std::vector<float> got(std::size_t(width) * 8), want(got.size());
                    ASSERT_EQ(qemrender_import_dispatch(src.Data(), got.data(), width, 2, 0, 2, 0, code, flags, matrix),
                              1);
                    ReferenceImport(src.Data(), want.data(), width, 2, 0, 2, 0, code, flags, matrix);
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0);
                }
}

// Every vector decoder gives its plain loop's floats, for every unit count
// around its steps and at every alignment of the bytes; none reads past
// the units it is given.
template <class Units>
void CheckPaths(const char* name, std::mt19937& random)
{
    using QemRenderImportRows::Path;
    for (int units = 0; units <= 40; ++units)
        for (int offset = 0; offset < 4; ++offset) {
            const std::size_t bytes = std::size_t(units) * Units::kUnitBytes;
            GuardedBuffer src(bytes + offset);
            for (std::size_t i = 0; i < bytes + offset; ++i)
                src.Data()[i] = std::uint8_t(random());
            const std::uint8_t* p = src.Data() + offset;
            std::vector<float> plain(std::size_t(units) * Units::kUnitValues + 1, -1.0f), vector = plain;
            Units::Decode(p, units, plain.data(), Path::Plain);
            for (Path path : {Path::Sse2, Path::Best}) {
                Units::Decode(p, units, vector.data(), path);
                ASSERT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * 4), 0)
                    << name << " units " << units << " offset " << offset << " path " << int(path);
            }
        }
}

TEST(ImportPacked, VectorDecodersEqualThePlainLoops)
{
    using namespace QemRenderImportRows;
    std::mt19937 random(76);
    CheckPaths<Word10Units<false, 22, 12, 2>>("0x07", random);
    CheckPaths<Word10Units<false, 2, 12, 22>>("0x08", random);
    CheckPaths<Word10Units<false, 0, 10, 20>>("0x09", random);
    CheckPaths<Word10Units<false, 20, 10, 0>>("0x0a", random);
    CheckPaths<Word10Units<true, 0, 10, 20>>("0x0b", random);
    CheckPaths<Word10Units<true, 20, 10, 0>>("0x0c", random);
    CheckPaths<Bytes10Units>("0x04", random);
    CheckPaths<Stream12Units<Stream12::Msb>>("0x0d", random);
    CheckPaths<Stream12Units<Stream12::Words>>("0x0e", random);
    CheckPaths<Stream12Units<Stream12::Lsb>>("0x0f", random);
    // Every 10-bit and 12-bit value decodes to its scaled float.
    std::vector<std::uint8_t> bytes(4096 * 3 / 2);
    for (unsigned v = 0; v < 4096; ++v)
        WriteValue(0x0d, bytes.data(), v, v);
    std::vector<float> out(4096);
    Stream12Units<Stream12::Msb>::Decode(bytes.data(), 2048, out.data());
    for (unsigned v = 0; v < 4096; ++v)
        ASSERT_EQ(Bits(out[v]), Bits(float(v) * (1.0f / 4095.0f))) << v;
    EXPECT_EQ(Bits(out[4095]), Bits(1.0f));
    EXPECT_EQ(Bits(kScale12), 0x39800801u);
    EXPECT_EQ(Bits(kScale10), 0x3A802008u);
}

}  // namespace
