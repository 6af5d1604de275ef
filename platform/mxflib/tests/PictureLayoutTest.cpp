// The readers of the code-stream headers that picture descriptors are built
// from, over headers laid out after ISO/IEC 13818-2 (sequence header and
// sequence extension) and IEC 61834 (DV DIF header section), short and
// damaged ones included, and the line map rows of each numbering.
#include "platform/mxflib/PictureLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<mxflib::UInt8>;

// A sequence header (6.2.2.1) of w x h, aspect and rate codes, the bit rate
// value, with the quantiser matrix flags, followed by the zero bytes of the
// next start code and a sequence extension (6.2.2.3) when given.
Bytes SequenceHeader(unsigned w, unsigned h, int aspect, int rate, unsigned bitRate, bool intra, bool nonIntra,
                     bool extension, int profileAndLevel = 0x82, bool progressive = false, int chroma = 2)
{
    Bytes b = {0x00, 0x00, 0x01, 0xB3};
    b.push_back(mxflib::UInt8(w >> 4));
    b.push_back(mxflib::UInt8((w & 0x0F) << 4 | (h >> 8 & 0x0F)));
    b.push_back(mxflib::UInt8(h & 0xFF));
    b.push_back(mxflib::UInt8(aspect << 4 | rate));
    // bit_rate_value (18), marker bit, vbv_buffer_size (10), constrained
    // flag, load_intra_quantiser_matrix.
    b.push_back(mxflib::UInt8(bitRate >> 10));
    b.push_back(mxflib::UInt8(bitRate >> 2));
    b.push_back(mxflib::UInt8((bitRate & 0x03) << 6 | 0x20));
    b.push_back(mxflib::UInt8((intra ? 0x02 : 0x00) | (!intra && nonIntra ? 0x01 : 0x00)));
    if (intra) {
        b.insert(b.end(), 63, 0x10);
        b.push_back(nonIntra ? 0x11 : 0x10);  // the last matrix byte holds load_non_intra_quantiser_matrix
    }
    if (nonIntra)
        b.insert(b.end(), 64, 0x10);
    if (extension) {
        b.insert(b.end(), {0x00, 0x00, 0x01, 0xB5});
        // extension id 1, profile_and_level, progressive_sequence,
        // chroma_format, size extensions 0, bit_rate_extension 0, marker,
        // vbv extension, low_delay 0, frame rate extensions 0.
        b.push_back(mxflib::UInt8(0x10 | profileAndLevel >> 4));
        b.push_back(mxflib::UInt8((profileAndLevel & 0x0F) << 4 | (progressive ? 0x08 : 0) | chroma << 1));
        b.push_back(0x00);
        b.push_back(0x01);
        b.push_back(0x00);
        b.push_back(0x00);
    }
    b.resize(b.size() + 16, 0x00);
    return b;
}

}  // namespace

TEST(PictureLayout, Mpeg2SequenceHeaders)
{
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t size;  // bytes handed over (0: all)
        bool read;
        unsigned w, h;
        int aspect;
        bool extension, progressive;
        int chroma;
    } cases[] = {
        {"1080i 4:2:2", SequenceHeader(1920, 1080, 3, 3, 125000, false, false, true), 0, true, 1920, 1080, 3, true,
         false, 2},
        {"both matrices", SequenceHeader(720, 608, 2, 3, 125000, true, true, true, 0x85), 0, true, 720, 608, 2, true,
         false, 2},
        {"non-intra matrix only", SequenceHeader(720, 576, 2, 3, 25000, false, true, true, 0x48, false, 1), 0, true,
         720, 576, 2, true, false, 1},
        {"no extension", SequenceHeader(352, 288, 1, 3, 2900, false, false, false), 0, true, 352, 288, 1, false,
         true, 1},
        {"extension cut off", SequenceHeader(720, 576, 2, 3, 25000, false, false, true), 20, true, 720, 576, 2,
         false, true, 1},
        {"header cut off", SequenceHeader(720, 576, 2, 3, 25000, false, false, true), 11, false, 0, 0, 0, false,
         true, 1},
        {"intra matrix cut off", SequenceHeader(720, 576, 2, 3, 25000, true, false, true), 70, false, 0, 0, 0, false,
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mxflib::Mpeg2Sequence q;
        ASSERT_EQ(mxflib::ReadMpeg2Sequence(c.bytes.data(), c.size ? c.size : c.bytes.size(), &q), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(q.horizontal, c.w);
        EXPECT_EQ(q.vertical, c.h);
        EXPECT_EQ(q.aspectCode, c.aspect);
        EXPECT_EQ(q.extension, c.extension);
        EXPECT_EQ(q.progressive, c.progressive);
        EXPECT_EQ(q.chroma, c.chroma);
    }
    int n = 0, d = 0;
    EXPECT_TRUE(mxflib::Mpeg2AspectRatio(3, &n, &d));
    EXPECT_EQ(n * 9, d * 16);
    EXPECT_FALSE(mxflib::Mpeg2AspectRatio(0, &n, &d));
    EXPECT_FALSE(mxflib::Mpeg2AspectRatio(5, &n, &d));
}

// The header section of a DV DIF sequence: the header block (section type 0)
// with the DSF flag, and the VAUX blocks 3 to 5 with the video source control
// pack (0x61), whose display select bits say 16:9 (2) or 4:3 (0).
TEST(PictureLayout, DvHeaderSection)
{
    auto sequence = [](bool system625, int display) {
        Bytes b(6 * 80, 0xFF);
        b[0] = 0x1F;  // header block: section type 0
        b[3] = system625 ? 0xBF : 0x3F;
        for (int block = 3; block <= 5; ++block)
            b[std::size_t(block) * 80] = mxflib::UInt8(0x50 | (block - 3));  // VAUX section type 2
        const std::size_t pack = 5 * 80 + 3 + 9 * 5;
        b[pack] = 0x61;
        b[pack + 2] = mxflib::UInt8(0xF8 | display);
        return b;
    };
    mxflib::DvHeader h;
    Bytes wide = sequence(true, 2);
    ASSERT_TRUE(mxflib::ReadDvHeader(wide.data(), wide.size(), &h));
    EXPECT_TRUE(h.system625);
    EXPECT_TRUE(h.wide);
    Bytes narrow = sequence(false, 0);
    ASSERT_TRUE(mxflib::ReadDvHeader(narrow.data(), narrow.size(), &h));
    EXPECT_FALSE(h.system625);
    EXPECT_FALSE(h.wide);
    // The header block alone: the system, no aspect.
    ASSERT_TRUE(mxflib::ReadDvHeader(wide.data(), 80, &h));
    EXPECT_TRUE(h.system625);
    EXPECT_FALSE(h.wide);
    EXPECT_FALSE(mxflib::ReadDvHeader(wide.data(), 3, &h));
    Bytes notHeader = wide;
    notHeader[0] = 0x3F;  // a subcode block
    EXPECT_FALSE(mxflib::ReadDvHeader(notHeader.data(), notHeader.size(), &h));
}

TEST(PictureLayout, LineMapRows)
{
    using N = mxflib::LineNumbering;
    const struct {
        N numbering;
        unsigned lines;
        bool fields, fiftyHz;
        bool found;
        int first, second;
    } cases[] = {
        {N::Mpeg2, 608, true, true, true, 7, 320},   {N::Mpeg2, 576, true, true, true, 23, 336},
        {N::Mpeg2, 480, true, false, true, 23, 286}, {N::Mpeg2, 1080, true, true, true, 21, 584},
        {N::Mpeg2, 1080, false, true, true, 42, 0},  {N::Mpeg2, 576, false, true, false, 0, 0},
        {N::Dv, 576, true, true, true, 23, 335},     {N::Dv, 480, true, false, true, 23, 285},
        {N::Generic, 1080, true, true, true, 21, 584}, {N::Generic, 1080, false, true, true, 21, 0},
        {N::Generic, 720, false, true, true, 26, 0}, {N::Generic, 576, true, true, false, 0, 0},
        {N::Jpeg2000, 576, false, true, true, 1, 0}, {N::Jpeg2000, 1080, true, true, true, 21, 584},
    };
    for (const auto& c : cases) {
        mxflib::PictureLayout layout;
        layout.lines = c.lines;
        layout.fields = c.fields;
        layout.fiftyHz = c.fiftyHz;
        layout.numbering = c.numbering;
        int first = -1, second = -1;
        EXPECT_EQ(mxflib::VideoLineMapOf(layout, &first, &second), c.found) << c.lines;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.lines;
            EXPECT_EQ(second, c.second) << c.lines;
        }
    }
    // MPEG-2: whole macroblock rows stored, D10 shown without its VBI lines.
    const mxflib::PictureLayout d10 = mxflib::Mpeg2PictureLayout(720, 608, true);
    EXPECT_EQ(d10.storedLines, 608u);
    EXPECT_EQ(d10.displayLines, 576u);
    const mxflib::PictureLayout hd = mxflib::Mpeg2PictureLayout(1920, 1080, true);
    EXPECT_EQ(hd.storedLines, 1088u);
    EXPECT_EQ(hd.displayLines, 1080u);
    int n = 0, d = 0;
    mxflib::DefaultDisplayAspect(1440, 1080, &n, &d);
    EXPECT_EQ(n * 9, d * 16);
    mxflib::DefaultDisplayAspect(720, 608, &n, &d);
    EXPECT_EQ(n * 3, d * 4);
    mxflib::DefaultDisplayAspect(640, 480, &n, &d);
    EXPECT_EQ(n * 3, d * 4);
}
