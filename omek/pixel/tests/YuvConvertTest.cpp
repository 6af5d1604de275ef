// The Y'CbCr 4:2:2 converters: the import formula against a literal
// rendering of it, the 10-bit packings against the 16-bit import of their
// samples, the exports' 16-bit stages and their reduction to 10 bits, and
// the members' refusals.

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "omek/pixel/OmekYuvaConvert.h"
#include "omek/pixel/tests/ConverterContract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace P = OmekPixelConvert;
using contract::Bytes;
using contract::Member;

// Prefix of the log texts compared below. Messages of a member append "OmekIo::" and its name,
// while the frame size messages ("YUV422 8 bit image is ...") follow the prefix directly.
const std::string kLog = "vrel/omek/omek_convert: ";

using ImportMR = bool (*)(char*, int, const char*, int, int, int, int, bool, int, int);
using ExportMR = bool (*)(char*, int*, int, int, const char*, int, int, int, bool, int, int);

// Fixes matrix and range so that the contract checks can call members through one shorter
// signature. The lambda copies the function pointer and both numbers, since it is called long
// after this function has returned.
contract::ImportFn Bind(ImportMR f, int matrix = 601, int range = 2)
{
    return [=](char* o, int os, const char* i, int is, int p, int w, int h, bool up) {
        return f(o, os, i, is, p, w, h, up, matrix, range);
    };
}

// The export counterpart: wr, the count of bytes written, moves along unchanged as the second
// argument. The parameter type alone selects between the two overloads.
contract::ExportFn Bind(ExportMR f, int matrix = 601, int range = 2)
{
    return [=](char* o, int* wr, int os, int p, const char* i, int is, int w, int h, bool up) {
        return f(o, wr, os, p, i, is, w, h, up, matrix, range);
    };
}

// Reads one 16-bit component of an 8-byte pixel in the machine's byte order; component 3 is alpha.
// The copy avoids reading a 16-bit value through a char pointer.
std::uint16_t At(const Bytes& image, int pixel, int component)
{
    std::uint16_t v;
    std::memcpy(&v, image.data() + 8 * pixel + 2 * component, 2);
    return v;
}

// A buffer whose data starts misaligned bytes past a 64-byte boundary.
struct Aligned {
    // The 128 spare bytes cover up to 63 bytes of skipping to the boundary plus the offset, so
    // misaligned may be at most 65. data points into this object's own storage, so use the object
    // where it was built and do not copy it.
    Aligned(std::size_t size, int misaligned) : storage(size + 128)
    {
        // With base % 64 == 48 the start moves by 16. The outer % 64 turns a skip of 64 into 0
        // when the storage is already on a boundary.
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        data = storage.data() + ((64 - base % 64) % 64) + misaligned;
    }
    Bytes storage;
    char* data;
};

// Bytes of a row in the word packings: 2w samples, three to a 32-bit word, rounded up to whole
// words. Width 8 has 16 samples, so 18 / 3 = 6 words and 24 bytes.
std::int64_t Words(int w)
{
    return 4 * ((2LL * w + 2) / 3);
}
// Bytes of a row in the packed layouts: a pixel pair is four 10-bit samples, 40 bits, so five
// bytes. Width 6 takes 15 bytes. The division drops an odd last pixel, so the result is meaningful
// for even widths only.
std::int64_t Packed(int w)
{
    return 5LL * (w / 2);
}

TEST(YuvConvert, EveryMemberKeepsTheContract)
{
    // Row size for layouts with a fixed number of bytes per pixel: 4:2:2 averages two samples a
    // pixel, so 2 for 8-bit and 4 for 16-bit storage. The inner lambda copies bytes because it
    // outlives the call that makes it.
    auto per = [](int bytes) { return [bytes](int w) { return static_cast<std::int64_t>(bytes) * w; }; };
    const std::string m = kLog + "OmekIo::";
    // An import entry has no export function, and the reverse holds in the second list. A few
    // members are bound to other matrices or to range 1, so the contract also runs outside the
    // 601, range 2 default.
    const std::vector<Member> imports = {
        {m + "ImportYuv8", Bind(P::ImportYuv8), nullptr, per(2), 6},
        {m + "ImportYuy2", Bind(P::ImportYuy2), nullptr, per(2), 6},
        {m + "ImportYuv16Be", Bind(P::ImportYuv16Be), nullptr, per(4), 6},
        {m + "ImportCineonYuv10Be", Bind(P::ImportCineonYuv10Be), nullptr, Words, 6},
        {m + "ImportYuv10", Bind(P::ImportYuv10), nullptr, Words, 6},
        {m + "ImportDpxYuv10Be", Bind(P::ImportDpxYuv10Be), nullptr, Words, 6},
        {m + "ImportDpxYuv10Le", Bind(P::ImportDpxYuv10Le, 709, 1), nullptr, Words, 6},
        {m + "ImportYuv10QemOld", Bind(P::ImportYuv10QemOld, 240, 2), nullptr, Words, 6},
        {m + "ImportDNxPackedYuv10", Bind(P::ImportDNxPackedYuv10), nullptr, Packed, 6, false},
        {m + "ImportYuy2_10", Bind(P::ImportYuy2_10), nullptr, Packed, 6, false},
        {m + "ImportUyvy_10", Bind(P::ImportUyvy_10), nullptr, Packed, 6, false},
    };
    for (const Member& member : imports)
        contract::CheckImport(member);
    const std::vector<Member> exports = {
        {m + "ExportYuv8", nullptr, Bind(P::ExportYuv8), per(2), 6, true, false},
        {m + "ExportYuv16Be", nullptr, Bind(P::ExportYuv16Be), per(4), 6, true, false},
        {m + "ExportYuv16Le", nullptr, Bind(P::ExportYuv16Le, 709, 1), per(4), 6, true, false},
        {m + "ExportCineonYuv10Be", nullptr, Bind(P::ExportCineonYuv10Be), Words, 6},
        {m + "ExportCineonYuv10BeFilter", nullptr, Bind(P::ExportCineonYuv10BeFilter), Words, 6},
        {m + "ExportYuv10", nullptr, Bind(P::ExportYuv10), Words, 6},
        {m + "ExportYuv10Filter", nullptr, Bind(P::ExportYuv10Filter, 274, 1), Words, 6},
        {m + "ExportDpxYuv10Be", nullptr, Bind(P::ExportDpxYuv10Be), Words, 6},
        {m + "ExportDpxYuv10BeFilter", nullptr, Bind(P::ExportDpxYuv10BeFilter), Words, 6},
        {m + "ExportDpxYuv10Le", nullptr, Bind(P::ExportDpxYuv10Le), Words, 6},
        {m + "ExportDNxPackedYuv10", nullptr, Bind(P::ExportDNxPackedYuv10), Packed, 6, false},
        {m + "ExportDNxPackedYuv10Filter", nullptr, Bind(P::ExportDNxPackedYuv10Filter), Packed, 6, false},
    };
    for (const Member& member : exports)
        contract::CheckExport(member);
}

// ---------------------------------------------------------------------------
// The import formula, written out once more from its table.

struct Abcd {
    // Chroma weights: a takes Cr to red, b takes Cb and c takes Cr to green, d takes Cb to blue. b
    // and c are stored positive and are subtracted in RefRow.
    double a, b, c, d;
};

// The limited values are the full-range ones times 1.164384, to within rounding: 1.370705 x
// 1.164384 = 1.596027. Any matrix other than 240, 274 and 709 ends in the 601 row, so this
// function cannot stand in for the converters' refusal of unknown matrices.
Abcd Coefficients(int matrix, int range)
{
    const bool limited = range == 2;
    if (matrix == 240)
        return limited ? Abcd{1.794107, 0.257985, 0.542583, 2.078705} : Abcd{1.540821, 0.221563, 0.465983, 1.785241};
    if (matrix == 274 || matrix == 709)
        return limited ? Abcd{1.792741, 0.213249, 0.532909, 2.112402} : Abcd{1.539648, 0.183143, 0.457675, 1.814180};
    return limited ? Abcd{1.596027, 0.391762, 0.812968, 2.017232} : Abcd{1.370705, 0.336455, 0.698196, 1.732446};
}

// Clamps, then rounds half up: the cast truncates, so 0.5 is added first, and that is correct only
// because values at or below 0 have already left. 65534.6 gives 65535.
std::uint16_t Ref16(double v)
{
    return v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<std::uint16_t>(static_cast<int>(v + 0.5));
}

// The image of one row of Cb Y' Cr Y' samples (8-bit or 16-bit values).
std::vector<std::uint16_t> RefRow(const std::vector<int>& s, bool eightBit, int matrix, int range)
{
    const Abcd k = Coefficients(matrix, range);
    std::vector<std::uint16_t> out;
    // Four samples make two pixels. The p + 3 bound leaves out an incomplete last group.
    for (std::size_t p = 0; p + 3 < s.size(); p += 4) {
        double u, v;
        // Chroma is centred on 0 and 8-bit values are scaled by 256, so both sample sizes use the
        // same weights on a 16-bit scale.
        if (eightBit) {
            u = (s[p] - 128) * 256;
            v = (s[p + 2] - 128) * 256;
        } else {
            u = s[p] - 32768;
            v = s[p + 2] - 32768;
        }
        // Both pixels of the pair take the same u and v: this import repeats chroma and does not
        // interpolate it.
        for (int luma : {s[p + 1], s[p + 3]}) {
            double y;
            // Limited range moves black (16, or 4096 = 16 x 256) to 0 before stretching. For 235
            // this gives 219 x 256 x 1.164384 = 65280.02, stored as 65280. Full range only scales,
            // so 8-bit luma 255 also ends at 65280 and not at 65535.
            if (range == 2)
                y = eightBit ? (luma - 16) * 256 * 1.164384 : (luma - 4096) * 1.164384;
            else
                y = eightBit ? luma * 256 : luma;
            out.insert(out.end(), {Ref16(y + k.a * v), Ref16(y - k.b * u - k.c * v), Ref16(y + k.d * u), 65535});
        }
    }
    return out;
}

// Copies whole pixels into 16-bit values so that a row can be compared with RefRow's result, even
// where the image starts at a misaligned address.
std::vector<std::uint16_t> Components(const char* image, int pixels)
{
    std::vector<std::uint16_t> c(4 * static_cast<std::size_t>(pixels));
    std::memcpy(c.data(), image, 8 * static_cast<std::size_t>(pixels));
    return c;
}

// With both chroma samples at 128 the colour terms vanish and R, G and B all equal the scaled
// luma. The same white bytes give 65280 in range 2, but 235 x 256 = 60160 in range 1, where
// nothing is subtracted or stretched.
TEST(YuvConvert, WhiteAndBlackOfBothRanges)
{
    const unsigned char white[4] = {0x80, 0xEB, 0x80, 0xEB}, black[4] = {0x80, 0x10, 0x80, 0x10};
    Bytes image(16);
    const char* w = reinterpret_cast<const char*>(white);
    ASSERT_TRUE(P::ImportYuv8(image.data(), 16, w, 4, 4, 2, 1, false, 601, 2));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(At(image, 0, c), 65280);
        EXPECT_EQ(At(image, 1, c), 65280);
    }
    ASSERT_TRUE(P::ImportYuv8(image.data(), 16, w, 4, 4, 2, 1, false, 601, 1));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(At(image, 0, c), 60160);
        EXPECT_EQ(At(image, 1, c), 60160);
    }
    ASSERT_TRUE(P::ImportYuv8(image.data(), 16, reinterpret_cast<const char*>(black), 4, 4, 2, 1, false, 709, 2));
    EXPECT_EQ(At(image, 0, 0), 0);
    EXPECT_EQ(At(image, 1, 3), 65535);
}

// Compares both import depths with RefRow for three matrices, both ranges and three output
// alignments. The random seed is fixed, so a failure repeats with the same samples.
TEST(YuvConvert, ImportsFollowTheFormulaWhateverTheAlignment)
{
    std::mt19937 random(5);
    // 38 is even, as the importers require, but not a multiple of 4, 8 or 16, so code working in
    // blocks of those sizes has pixels left over at the end of each row.
    const int width = 38, height = 3;
    for (int matrix : {601, 240, 709})
        for (int range : {1, 2})
            for (bool eightBit : {true, false}) {
                SCOPED_TRACE(testing::Message() << matrix << " " << range << " " << eightBit);
                // Three padding bytes make the pitch odd, so neighbouring input rows start at
                // addresses of different parity. An importer that ignored the pitch would go wrong
                // from the second row on.
                const int pitch = (eightBit ? 2 : 4) * width + 3;
                std::vector<std::vector<int>> rows(height);
                Bytes stored(static_cast<std::size_t>(pitch) * height);
                for (int y = 0; y < height; ++y)
                    for (int i = 0; i < 2 * width; ++i) {
                        const int v = static_cast<int>(random() % (eightBit ? 256 : 65536));
                        rows[y].push_back(v);
                        if (eightBit) {
                            stored[y * pitch + i] = static_cast<char>(v);
                        } else {
                            // The 16-bit input is stored high byte first, while RefRow gets the
                            // plain number.
                            stored[y * pitch + 2 * i] = static_cast<char>(v >> 8);
                            stored[y * pitch + 2 * i + 1] = static_cast<char>(v);
                        }
                    }
                for (int misaligned : {0, 8, 2}) {
                    // A row of the image is 8 x 38 = 304 bytes, 19 x 16, so each row has the same
                    // position relative to a 16-byte boundary as the first one.
                    Aligned out(8 * width * height, misaligned);
                    const auto f = eightBit ? P::ImportYuv8 : P::ImportYuv16Be;
                    ASSERT_TRUE(f(out.data, 8 * width * height, stored.data(), static_cast<int>(stored.size()), pitch,
                                  width, height, false, matrix, range));
                    for (int y = 0; y < height; ++y)
                        EXPECT_EQ(Components(out.data + 8 * width * y, width), RefRow(rows[y], eightBit, matrix, range))
                            << "row " << y << " misaligned " << misaligned;
                }
            }
}

TEST(YuvConvert, OddWidthsAndUnknownStandardsAreRefused)
{
    Bytes image(8 * 10 * 2), stored(40);
    QemLog::Capture capture;
    // Width 5 would cut a pixel pair in half. The refusal leaves two messages, one naming the
    // member and one giving the frame size.
    EXPECT_FALSE(P::ImportYuv8(image.data(), image.size(), stored.data(), 40, 10, 5, 2, false, 601, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportYuv8 - odd line length"));
    EXPECT_TRUE(capture.Has(kLog + "YUV422 8 bit image is 5 * 2??"));

    // The matrix table knows 125/601, 240 and 274/709: the row path and the
    // vectorised path say so under their own names.
    Aligned aligned(image.size(), 0), misaligned(image.size(), 8 + 2);
    // The comparisons below are against the complete list of messages, so those from the previous
    // step must be cleared first.
    capture.Clear();
    // An output 10 bytes past a boundary takes the row path. Its message comes first, followed by
    // the calling member's own report that the row function failed.
    EXPECT_FALSE(P::ImportYuv8(misaligned.data, 160, stored.data(), 40, 20, 10, 2, false, 2020, 2));
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{kLog + "OmekIo::CppImportYuv8 - unsupported matrix",
                                                             kLog + "OmekIo::ImportYuv8 - CppImportYuv8() failed"}));
    capture.Clear();
    // The same call with an aligned output takes the vectorised path, which leaves one message
    // only. Output alignment is all that differs between the two calls.
    EXPECT_FALSE(P::ImportYuv8(aligned.data, 160, stored.data(), 40, 20, 10, 2, false, 2020, 2));
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{kLog + "OmekIo::Sse2ImportYuv8 - unsupported matrix"}));
    capture.Clear();
    // A pitch of 20 bytes is enough for five 16-bit pixels, so it is the odd width that is refused
    // here and not the size.
    EXPECT_FALSE(P::ImportYuv16Be(aligned.data, 160, stored.data(), 40, 20, 5, 2, false, 601, 2));
    EXPECT_TRUE(capture.Has(kLog + "YUV422 16 bit image is 5 * 2??"));
    // The row functions take no sizes or pitch, only a width, and they check matrix and range
    // themselves.
    EXPECT_FALSE(P::CppImportYuv16Be(aligned.data, stored.data(), 4, 709, 3));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::CppImportYuv16Be - unsupported range"));
    EXPECT_FALSE(P::CppImportYuv8(aligned.data, stored.data(), 4, 1931, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::CppImportYuv8 - unsupported matrix"));
}

// ---------------------------------------------------------------------------
// 10-bit packings: each equals the 16-bit import of its samples (v << 6).

// 2 x width + extra random 10-bit samples.
std::vector<int> Samples10(int count, unsigned seed)
{
    // The same seed gives the same samples on each run; % 1024 keeps them in the 10-bit range 0 to
    // 1023.
    std::mt19937 random(seed);
    std::vector<int> s(static_cast<std::size_t>(count));
    for (int& v : s)
        v = static_cast<int>(random() % 1024);
    return s;
}

// Widens 10-bit samples to big-endian 16-bit ones by a shift of six: 1023 becomes 65472, stored as
// FF C0. Only the first count samples are used, so unused fields at the end of a packed row stay
// out of the reference.
Bytes Sixteen(const std::vector<int>& s10, int count)
{
    Bytes out(2 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int v = s10[i] << 6;
        out[2 * i] = static_cast<char>(v >> 8);
        out[2 * i + 1] = static_cast<char>(v);
    }
    return out;
}

// Writes a word byte by byte, independent of the machine's byte order: the shifts run 24, 16, 8, 0
// for big-endian and 0, 8, 16, 24 for little-endian.
void PutWord(char* p, std::uint32_t w, bool bigEndian)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<char>(w >> (bigEndian ? 24 - 8 * b : 8 * b));
}

TEST(YuvConvert, TenBitWordsImportAsTheirSamples)
{
    // Width 14 gives 28 samples in 10 words, which have room for 30, so the last two fields of a
    // row carry random values that must not influence the image.
    const int width = 14, height = 2, samples = 2 * width, words = (2 * width + 2) / 3;
    struct Layout {
        const char* name;
        ImportMR import;
        std::function<void(char*, const int*)> pack; // three samples into four bytes
    };
    // Cineon and Yuv10 put the first sample in the highest bits and leave bits 1-0 free. Both DPX
    // layouts put it in the lowest bits and differ only in byte order. QemOld stores the upper
    // eight bits of three samples in three bytes and collects their low bits in the fourth.
    const std::vector<Layout> layouts = {
        {"Cineon", P::ImportCineonYuv10Be,
         [](char* p, const int* s) { PutWord(p, s[0] << 22 | s[1] << 12 | s[2] << 2, true); }},
        {"Yuv10", P::ImportYuv10, [](char* p, const int* s) { PutWord(p, s[0] << 22 | s[1] << 12 | s[2] << 2, true); }},
        {"DpxBe", P::ImportDpxYuv10Be, [](char* p, const int* s) { PutWord(p, s[0] | s[1] << 10 | s[2] << 20, true); }},
        {"DpxLe (v210)", P::ImportDpxYuv10Le,
         [](char* p, const int* s) { PutWord(p, s[0] | s[1] << 10 | s[2] << 20, false); }},
        {"QemOld", P::ImportYuv10QemOld,
         [](char* p, const int* s) {
             for (int k = 0; k < 3; ++k)
                 p[k] = static_cast<char>(s[k] >> 2);
             p[3] = static_cast<char>((s[0] & 3) | (s[1] & 3) << 2 | (s[2] & 3) << 4);
         }},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // One spare word per row, so that rows have to be found by the pitch and not by the line
        // length.
        const int pitch = 4 * words + 4;
        Bytes stored(static_cast<std::size_t>(pitch) * height);
        Bytes expected(8 * width * height), image(8 * width * height);
        for (int y = 0; y < height; ++y) {
            const std::vector<int> s = Samples10(3 * words, 40 + y); // fields beyond the row are filled too
            for (int k = 0; k < words; ++k)
                l.pack(&stored[y * pitch + 4 * k], &s[3 * k]);
            const Bytes row = Sixteen(s, samples);
            // The reference is built one row at a time through the 16-bit importer, which the
            // formula test above checks on its own.
            ASSERT_TRUE(P::ImportYuv16Be(&expected[8 * width * y], 8 * width, row.data(), 4 * width, 4 * width, width,
                                         1, false, 709, 2));
        }
        ASSERT_TRUE(
            l.import(image.data(), image.size(), stored.data(), stored.size(), pitch, width, height, false, 709, 2));
        EXPECT_EQ(image, expected);
    }
}

TEST(YuvConvert, V210RowsTakeTheirWords)
{
    // Width 6: four words; width 1280: 854 words, whose last two sample
    // fields lie beyond the row.
    Bytes image(8 * 1280);
    Bytes stored = contract::Random(854 * 4, 8);
    EXPECT_TRUE(P::ImportDpxYuv10Le(image.data(), 8 * 6, stored.data(), 16, 16, 6, 1, false, 709, 2));
    // One byte less than the four words is refused, even though the row's twelve samples need only
    // 15 bytes, or 120 bits.
    EXPECT_FALSE(P::ImportDpxYuv10Le(image.data(), 8 * 6, stored.data(), 15, 15, 6, 1, false, 709, 2));
    ASSERT_TRUE(P::ImportDpxYuv10Le(image.data(), 8 * 1280, stored.data(), 3416, 3416, 1280, 1, false, 709, 2));
    // 853 words hold 2559 of the 2560 samples, so the last word carries one sample. The image is
    // kept, the unused part of that word is changed, and a second import must give the same
    // pixels.
    const Bytes first = image;
    stored[3416 - 1] ^= 0x3F; // bits 31-26 of the last word: its third field and the free bits
    stored[3416 - 2] ^= 0xF0; // bits 23-20: the third field
    ASSERT_TRUE(P::ImportDpxYuv10Le(image.data(), 8 * 1280, stored.data(), 3416, 3416, 1280, 1, false, 709, 2));
    EXPECT_EQ(image, first);
    // The buffer still holds the full row here; a pitch one byte short is refused by itself, even
    // for a single row.
    EXPECT_FALSE(P::ImportDpxYuv10Le(image.data(), 8 * 1280, stored.data(), 3416, 3415, 1280, 1, false, 709, 2));
}

TEST(YuvConvert, Yuy2IsReadWithoutChangingTheInput)
{
    // YUY2 stores Y'0 Cb Y'1 Cr: the left pixel of the pair takes Y'0.
    const Bytes yuy2 = {char(0xEB), char(0x80), char(0x10), char(0x80), char(0x51), char(0x5A), char(0x90), char(0xF0)};
    const Bytes before = yuy2;
    Bytes image(8 * 4), uyvyImage(8 * 4);
    // The second pair carries real chroma, so taking Cb for Cr would show in the comparison with
    // the UYVY image below.
    ASSERT_TRUE(P::ImportYuy2(image.data(), 32, yuy2.data(), 8, 8, 4, 1, false, 601, 2));
    EXPECT_EQ(yuy2, before);
    EXPECT_EQ(At(image, 0, 1), 65280);
    EXPECT_EQ(At(image, 1, 1), 0);
    Bytes uyvy(8);
    // Swapping the bytes two by two turns Y'0 Cb Y'1 Cr into Cb Y'0 Cr Y'1, the order ImportYuv8
    // reads.
    for (int i = 0; i < 8; i += 2)
        uyvy[i] = yuy2[i + 1], uyvy[i + 1] = yuy2[i];
    ASSERT_TRUE(P::ImportYuv8(uyvyImage.data(), 32, uyvy.data(), 8, 8, 4, 1, false, 601, 2));
    EXPECT_EQ(image, uyvyImage);
}

TEST(YuvConvert, DnxPackedFramesAreTwoBlocks)
{
    // Width 4, height 2: two low-bit bytes per row (one per pair), then the
    // 16 high bytes; each pair's low byte holds Cb, Y'0, Cr, Y'1 in bits
    // 7-6, 5-4, 3-2, 1-0.
    const int width = 4, height = 2;
    const std::vector<int> s = Samples10(2 * width * height, 77);
    Bytes frame(20);
    // Sample 5, for example, has its upper eight bits in byte 9 and its low two in bits 5-4 of
    // byte 1. The low bits are or-ed in one after another, so the frame has to start out zeroed.
    for (int k = 0; k < 2 * width * height; ++k) {
        frame[4 + k] = static_cast<char>(s[k] >> 2);
        frame[k / 4] = static_cast<char>(frame[k / 4] | (s[k] & 3) << (6 - 2 * (k % 4)));
    }
    Bytes image(8 * width * height), expected(8 * width * height);
    ASSERT_TRUE(
        P::ImportDNxPackedYuv10(image.data(), image.size(), frame.data(), 20, 10, width, height, false, 709, 2));
    const Bytes rows = Sixteen(s, 2 * width * height);
    ASSERT_TRUE(P::ImportYuv16Be(expected.data(), expected.size(), rows.data(), rows.size(), 4 * width, width, height,
                                 false, 709, 2));
    EXPECT_EQ(image, expected);

    QemLog::Capture capture;
    // Same frame and sizes as the successful call; only the flag before the matrix differs, and
    // this member refuses it when set.
    EXPECT_FALSE(
        P::ImportDNxPackedYuv10(image.data(), image.size(), frame.data(), 20, 10, width, height, true, 709, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportDNxPackedYuv10 - invalid parameters"));

    // Exported with rounding into the same two blocks.
    Bytes back(20);
    int written = 0;
    ASSERT_TRUE(P::ExportDNxPackedYuv10(back.data(), &written, 20, 10, image.data(), image.size(), width, height, false,
                                        709, 2));
    EXPECT_EQ(written, 20);
    // The expected values come from the 16-bit export of the same image, reduced to 10 bits below,
    // and not from the original samples.
    Bytes stage(4 * width * height);
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(P::ExportYuv16Be(&stage[4 * width * y], &written, 4 * width, 4 * width, &image[8 * width * y],
                                     8 * width, width, 1, false, 709, 2));
    for (int k = 0; k < 2 * width * height; ++k) {
        const int s16 = static_cast<unsigned char>(stage[2 * k]) << 8 | static_cast<unsigned char>(stage[2 * k + 1]);
        // Rounds to the nearest 10-bit value. The limit matters from 65504 on, where the shift
        // alone would give 1024 and need an eleventh bit.
        const int s10 = s16 + 32 >= 65472 ? 1023 : (s16 + 32) >> 6;
        EXPECT_EQ(static_cast<unsigned char>(back[4 + k]), s10 >> 2) << k;
        EXPECT_EQ(static_cast<unsigned char>(back[k / 4]) >> (6 - 2 * (k % 4)) & 3, s10 & 3) << k;
    }
}

TEST(YuvConvert, PackedTenBitYuy2AndUyvy)
{
    // Four stored samples in five bytes: bits 9-2 in bytes 0-3, bits 1-0 of
    // sample k in bits 7 - 2k and 6 - 2k of byte 4.
    const int width = 6, height = 2;
    const std::vector<int> s = Samples10(2 * width * height, 3);
    for (bool yuy2 : {false, true}) {
        Bytes frame(5 * (width / 2) * height);
        std::vector<int> stream(s.size());
        for (std::size_t j = 0; j < s.size() / 4; ++j)
            for (int k = 0; k < 4; ++k) {
                frame[5 * j + k] = static_cast<char>(s[4 * j + k] >> 2);
                frame[5 * j + 4] = static_cast<char>(frame[5 * j + 4] | (s[4 * j + k] & 3) << (6 - 2 * k));
                // stream collects the samples in Cb Y' Cr Y' order. YUY2 stores luma first, so its
                // stored positions 0, 1, 2, 3 go to 1, 0, 3, 2; UYVY samples keep their places.
                const int position = yuy2 ? (k == 0 ? 1 : k == 1 ? 0 : k == 2 ? 3 : 2) : k;
                stream[4 * j + position] = s[4 * j + k];
            }
        Bytes image(8 * width * height), expected(8 * width * height);
        const auto f = yuy2 ? P::ImportYuy2_10 : P::ImportUyvy_10;
        // The flag before the matrix is true here and false in the reference call, yet the images
        // must match: these two members keep the row order whatever the flag says.
        ASSERT_TRUE(f(image.data(), image.size(), frame.data(), frame.size(), 15, width, height, true, 274, 1));
        const Bytes rows = Sixteen(stream, 2 * width * height);
        ASSERT_TRUE(OmekCsc::ImportYuv16Be(expected.data(), expected.size(), rows.data(), rows.size(), 4 * width, width,
                                           height, false, 274, 1));
        EXPECT_EQ(image, expected) << yuy2;
    }
    QemLog::Capture capture;
    // written and out start with recognisable values, so the checks can tell that a refused export
    // resets the count to 0 and leaves the output bytes alone.
    int written = 3;
    Bytes out(64, 0x22), image(8 * 4);
    EXPECT_FALSE(P::ExportYuy2_10(out.data(), &written, 64, 10, image.data(), 32, 4, 1, false, 709, 2));
    EXPECT_FALSE(P::ExportUyvy_10(out.data(), &written, 64, 10, image.data(), 32, 4, 1, false, 709, 2));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(out, Bytes(64, 0x22));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuy2_10 - not implemented yet"));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportUyvy_10 - not implemented yet"));
}

// ---------------------------------------------------------------------------
// Exports

std::uint32_t Be32(const char* p)
{
    // Bytes are read as unsigned, since a negative char would spread its sign over the higher
    // bits. The first one is widened before the shift because 24 places could reach the sign bit
    // of an int.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

TEST(YuvConvert, TenBitExportsRoundOrTruncate)
{
    // A grey of 65440 has that luma in full range 601 (the luma weights sum
    // to 1): 65440 + 32 reaches 65472, so the rounding members write 1023;
    // 65439 gives 1022 either way.
    for (int grey : {65440, 65439}) {
        const std::uint16_t px[8] = {static_cast<std::uint16_t>(grey), static_cast<std::uint16_t>(grey),
                                     static_cast<std::uint16_t>(grey), 65535,
                                     static_cast<std::uint16_t>(grey), static_cast<std::uint16_t>(grey),
                                     static_cast<std::uint16_t>(grey), 65535};
        const char* in = reinterpret_cast<const char*>(px);
        char stage[8];
        int written = 0;
        ASSERT_TRUE(P::ExportYuv16Be(stage, &written, 8, 8, in, 16, 2, 1, false, 601, 1));
        // Bytes 2 and 3 are Y'0, after Cb. Checking this first makes sure that the 10-bit results
        // below differ through rounding alone.
        ASSERT_EQ((static_cast<unsigned char>(stage[2]) << 8 | static_cast<unsigned char>(stage[3])), grey);
        char words[8];
        ASSERT_TRUE(P::ExportYuv10(words, &written, 8, 8, in, 16, 2, 1, false, 601, 1));
        EXPECT_EQ(Be32(words) >> 12 & 0x3FF, grey == 65440 ? 1023u : 1022u); // Y'0, the second sample
        ASSERT_TRUE(P::ExportDpxYuv10Be(words, &written, 8, 8, in, 16, 2, 1, false, 601, 1));
        // This member truncates: 65440 / 64 = 1022.5 gives 1022 for both greys. The sample sits in
        // bits 19-10 here, not in bits 21-12 as above.
        EXPECT_EQ(Be32(words) >> 10 & 0x3FF, 1022u);
    }
}

TEST(YuvConvert, V210ExportPacksTheUnfilteredStage)
{
    // Width 2: four samples in two words; the second word holds one.
    const Bytes image = contract::Random(8 * 2 * 3, 4);
    char stage[8];
    int written = 0;
    unsigned char v210[24];
    ASSERT_TRUE(
        P::ExportDpxYuv10Le(reinterpret_cast<char*>(v210), &written, 24, 8, image.data(), 48, 2, 3, false, 709, 2));
    EXPECT_EQ(written, 24);
    for (int y = 0; y < 3; ++y) {
        ASSERT_TRUE(OmekCsc::ExportYuv16Be(stage, &written, 8, 8, &image[16 * y], 16, 2, 1, false, 709, 2));
        int s[4];
        // The plain shift without adding 32 means the v210 export is expected to truncate.
        for (int k = 0; k < 4; ++k)
            s[k] = (static_cast<unsigned char>(stage[2 * k]) << 8 | static_cast<unsigned char>(stage[2 * k + 1])) >> 6;
        const unsigned char* row = v210 + 8 * y;
        const std::uint32_t w0 = row[0] | row[1] << 8 | row[2] << 16 | static_cast<std::uint32_t>(row[3]) << 24;
        const std::uint32_t w1 = row[4] | row[5] << 8 | row[6] << 16 | static_cast<std::uint32_t>(row[7]) << 24;
        EXPECT_EQ(w0, static_cast<std::uint32_t>(s[0] | s[1] << 10 | s[2] << 20));
        // Comparing the whole word also requires the two unused fields and the top bits to be
        // zero.
        EXPECT_EQ(w1, static_cast<std::uint32_t>(s[3]));
    }
}

TEST(YuvConvert, WordExportsPackTheFilteredStage)
{
    const int width = 8, height = 2;
    const Bytes image = contract::Random(8 * width * height, 6);
    Bytes stage(4 * width * height);
    int written = 0;
    // The filtered 16-bit frame is made once, top row first, and serves as the reference for both
    // word layouts below.
    ASSERT_TRUE(QemCore::Csc::ExportYuvFilter(stage.data(), &written, stage.size(), 4 * width, image.data(),
                                              image.size(), width, height, false, 240, 2, false, false, false));
    const int words = (2 * width + 2) / 3, pitch = 4 * words;
    Bytes cineon(pitch * height), dpx(pitch * height), member(pitch * height);
    // Cineon is written with the mirroring flag set and DPX without it, so image row y is found at
    // row height - 1 - y in the first and at row y in the second.
    ASSERT_TRUE(P::ExportCineonYuv10BeFilter(cineon.data(), &written, cineon.size(), pitch, image.data(), image.size(),
                                             width, height, true, 240, 2));
    ASSERT_TRUE(P::ExportCineonYuv10Be(member.data(), &written, member.size(), pitch, image.data(), image.size(), width,
                                       height, true, 240, 2));
    // The member without Filter in its name must give the same bytes as the one with it.
    EXPECT_EQ(member, cineon);
    ASSERT_TRUE(P::ExportDpxYuv10BeFilter(dpx.data(), &written, dpx.size(), pitch, image.data(), image.size(), width,
                                          height, false, 240, 2));
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < words; ++k) {
            // Starts at zero because 16 samples fill only 16 of the 18 fields in six words; the
            // two left over must be written as zero.
            std::uint32_t s[3] = {};
            for (int t = 0; t < 3; ++t)
                if (3 * k + t < 2 * width) {
                    const char* p = &stage[4 * width * y + 2 * (3 * k + t)];
                    s[t] = (static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1])) >> 6;
                }
            EXPECT_EQ(Be32(&cineon[(height - 1 - y) * pitch + 4 * k]), s[0] << 22 | s[1] << 12 | s[2] << 2);
            EXPECT_EQ(Be32(&dpx[y * pitch + 4 * k]), s[0] | s[1] << 10 | s[2] << 20);
        }
}

TEST(YuvConvert, SixteenBitExportsRefuseWhatTheyCannotWrite)
{
    Bytes image(8 * 4 * 2), out(64, 0x44);
    int written = 9;
    QemLog::Capture capture;
    EXPECT_FALSE(P::ExportYuv16Be(out.data(), &written, 32, 16, image.data(), 64, 4, 2, false, 2020, 2));
    EXPECT_EQ(written, 0);
    // The message names the inner function: the member passes the work on and reports its failure
    // under its own name.
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuv16Be - QemCore::Csc::ExportYuvFilter() failed"));
    EXPECT_FALSE(P::ExportYuv8(out.data(), &written, 16, 8, image.data(), 64, 4, 2, true, 601, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuv8 - unsupported vertical mirroring"));
    EXPECT_FALSE(P::ExportYuv16Le(out.data(), &written, 24, 12, image.data(), 48, 3, 2, false, 601, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuv16Le - odd line length"));
    EXPECT_TRUE(capture.Has(kLog + "YUV422 16 bit image is 3 * 2??"));
    // Checked after three refusals (matrix, mirroring, odd width), none of which may have written
    // a byte.
    EXPECT_EQ(out, Bytes(64, 0x44));

    // A pitch wider than the line: rows at the pitch, written the whole frame.
    ASSERT_TRUE(P::ExportYuv16Le(out.data(), &written, 64, 32, image.data(), 64, 4, 2, false, 601, 2));
    // Lines take 16 bytes but the pitch is 32, and the count is pitch x height = 64. Padding is
    // counted but not written, so byte 16, the first after the first line, keeps its old value.
    EXPECT_EQ(written, 64);
    EXPECT_EQ(out[16], 0x44);
}

} // namespace
