// The facts of picture code streams that every writer builds its picture
// descriptors from, over headers laid out after their standards (the DV
// DIF header section of IEC 61834-2 and ST 314, the VC-3 frame header, the
// JPEG 2000 SIZ marker), and the labels chosen from them against the
// register's values (ST 381-1, ST 383, ST 386).
#include "platform/mxflib/EssenceFacts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<mxflib::UInt8>;
using mxflib::DvFamily;
using mxflib::PictureCoding;

// The first six DIF blocks of a DV frame: the header block with the DSF
// flag and the track application id, the VAUX blocks with the video
// source pack (0x60) where ST 314 places it (its signal type) and a video
// source control pack (0x61) with the display mode (2: 16:9). blocks: how
// many blocks the bytes keep.
Bytes DvHead(bool system625, int apt, int signalType, bool wide, std::size_t blocks = 6)
{
    Bytes b(6 * 80, 0xFF);
    b[0] = 0x1F;  // section type 0: header
    b[1] = 0x07;
    b[2] = 0x00;
    b[3] = mxflib::UInt8((system625 ? 0x80 : 0x00) | 0x3F);
    b[4] = mxflib::UInt8(0xF8 | apt);
    b[3 * 80] = 0x5F;  // the VAUX blocks' ids
    b[4 * 80] = 0x5F;
    b[5 * 80] = 0x5F;
    const std::size_t control = 3 * 80 + 3;
    b[control] = 0x61;
    b[control + 2] = mxflib::UInt8(0xF8 | (wide ? 2 : 0));
    const std::size_t source = 5 * 80 + 48;
    b[source] = 0x60;
    b[source + 3] = mxflib::UInt8(0xC0 | signalType);
    b.resize(blocks * 80);
    return b;
}

std::string Text(const mxflib::UInt8* label)
{
    return mxflib::LabelText(label);
}

}  // namespace

TEST(EssenceFacts, DvKindRasterSamplingAndLabels)
{
    const struct {
        const char* name;
        Bytes head;
        int width, height;
        bool progressive;
        int hsub, vsub, aspectN, aspectD;
        const char* coding;     // empty: no labels
        const char* container;  // frame-wrapped
    } cases[] = {
        {"IEC 625/50", DvHead(true, 0, 0x00, false), 720, 576, false, 2, 2, 4, 3,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.01"},
        {"IEC 625/50 16:9", DvHead(true, 0, 0x00, true), 720, 576, false, 2, 2, 16, 9,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.01"},
        {"IEC 525/60", DvHead(false, 0, 0x00, false), 720, 480, false, 4, 1, 4, 3,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.01.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.01.01"},
        {"DV-based 25 625/50", DvHead(true, 1, 0x00, false), 720, 576, false, 4, 1, 4, 3,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.02.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.01"},
        {"DV-based 50 525/60", DvHead(false, 1, 0x04, false), 720, 480, false, 2, 1, 4, 3,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.03.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.50.01"},
        {"DV-based 100 1080/50i", DvHead(true, 1, 0x14, false), 1920, 1080, false, 2, 1, 16, 9,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.06.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.61.01"},
        {"DV-based 100 720/59.94p", DvHead(false, 1, 0x18, false), 1280, 720, true, 2, 1, 16, 9,
         "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.07.00", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.62.01"},
        // The header block alone: the system's raster, the kind unknown.
        {"header block only", DvHead(true, 0, 0x00, false, 1), 720, 576, false, 0, 0, 4, 3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mxflib::PictureFacts f = mxflib::ReadPictureFacts(PictureCoding::Dv, c.head.data(), c.head.size());
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.progressive, c.progressive);
        EXPECT_TRUE(f.scanKnown && f.standardKnown);
        EXPECT_EQ(f.depth, 8);
        EXPECT_EQ(f.hsub, c.hsub);
        EXPECT_EQ(f.vsub, c.vsub);
        int n = 0, d = 0;
        mxflib::DisplayAspectOf(f, &n, &d);
        EXPECT_EQ(n * c.aspectD, d * c.aspectN);
        mxflib::UInt8 coding[16], container[16];
        const bool labelled = mxflib::DvLabels(f, false, coding, container);
        ASSERT_EQ(labelled, *c.coding != 0);
        if (!labelled) {
            mxflib::DvUndefinedContainer(true, container);
            EXPECT_EQ(Text(container), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.7f.02");
            continue;
        }
        EXPECT_EQ(Text(coding), c.coding);
        EXPECT_EQ(Text(container), c.container);
        // The clip-wrapped container differs in its last byte only.
        ASSERT_TRUE(mxflib::DvLabels(f, true, coding, container));
        EXPECT_EQ(Text(container), std::string(c.container).substr(0, 45) + "02");
    }
    // Bytes that are no DIF header give nothing.
    const Bytes video(480, 0x90);
    EXPECT_EQ(mxflib::ReadPictureFacts(PictureCoding::Dv, video.data(), video.size()).width, 0);
    EXPECT_EQ(mxflib::ReadPictureFacts(PictureCoding::Dv, nullptr, 0).width, 0);
}

TEST(EssenceFacts, Mpeg2AndD10LabelsByProfileLevelRateAndLines)
{
    const struct {
        int profileAndLevel;
        bool intra;
        const char* label;  // empty: none
    } mpeg[] = {
        {0x82, false, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.03.00"},  // 422P@HL long GOP
        {0x82, true, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.02.00"},   // 422P@HL I-frame
        {0x44, false, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.03.00"},  // MP@HL long GOP
        {0x44, true, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.02.00"},   // MP@HL I-frame
        {0x46, false, "06.0e.2b.34.04.01.01.08.04.01.02.02.01.05.03.00"},  // MP@H-14 long GOP
        {0x48, false, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.01.11.00"},  // MP@ML long GOP
        {0x48, true, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.01.10.00"},   // MP@ML I-frame
        {0x14, false, "06.0e.2b.34.04.01.01.09.04.01.02.02.01.07.03.00"},  // HP@HL long GOP
        {0x14, true, ""},
        {0x85, false, ""},
        {0x00, false, ""},
    };
    for (const auto& c : mpeg) {
        SCOPED_TRACE(testing::Message() << std::hex << c.profileAndLevel << (c.intra ? " intra" : ""));
        mxflib::UInt8 label[16];
        const bool found = mxflib::Mpeg2CodingLabel(c.profileAndLevel, c.intra, label);
        ASSERT_EQ(found, *c.label != 0);
        if (found)
            EXPECT_EQ(Text(label), c.label);
    }
    const struct {
        std::int64_t bitRate;
        bool fiftyHz;
        const char *coding, *container;
    } d10[] = {
        {50000000, true, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01"},
        {40000000, false, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.04", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.04.01"},
        {30000000, true, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.05", "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.05.01"},
        {45000000, true, "", ""},
    };
    for (const auto& c : d10) {
        SCOPED_TRACE(c.bitRate);
        mxflib::UInt8 coding[16], container[16];
        const bool found = mxflib::D10Labels(c.bitRate, c.fiftyHz, coding, container);
        ASSERT_EQ(found, *c.coding != 0);
        if (found) {
            EXPECT_EQ(Text(coding), c.coding);
            EXPECT_EQ(Text(container), c.container);
        }
    }
}

// The VC-3 frame header's depth and 4:4:4 flag, the JPEG 2000 SIZ
// marker's first component depth and the subsampling of the second.
TEST(EssenceFacts, Vc3AndJpeg2000DepthAndSubsampling)
{
    const struct {
        const char* name;
        mxflib::UInt8 depthByte, flagByte;
        int depth, hsub;
    } vc3[] = {{"8-bit 4:2:2", 0x20, 0x00, 8, 2}, {"10-bit 4:2:2", 0x40, 0x00, 10, 2}, {"10-bit 4:4:4", 0x40, 0x40, 10, 1}};
    for (const auto& c : vc3) {
        SCOPED_TRACE(c.name);
        Bytes h(0x280, 0x00);
        h[2] = 0x02, h[3] = 0x80;
        h[0x18] = 0x04, h[0x19] = 0x38;  // 1080 lines
        h[0x1A] = 0x07, h[0x1B] = 0x80;  // 1920 samples
        h[0x21] = c.depthByte;
        h[0x2C] = c.flagByte;
        h[0x2A] = 0x04, h[0x2B] = 0xE5;  // compression id 1253
        const mxflib::PictureFacts f = mxflib::ReadPictureFacts(PictureCoding::Vc3, h.data(), h.size());
        EXPECT_EQ(f.width, 1920);
        EXPECT_EQ(f.height, 1080);
        EXPECT_EQ(f.vc3Id, 1253);
        EXPECT_EQ(f.depth, c.depth);
        EXPECT_EQ(f.hsub, c.hsub);
        EXPECT_EQ(f.vsub, 1);
        mxflib::UInt8 label[16];
        mxflib::Vc3CodingLabel(f.vc3Id, label);
        EXPECT_EQ(Text(label), "06.0e.2b.34.04.01.01.0a.04.01.02.02.71.13.00.00");
    }

    const struct {
        const char* name;
        int components;
        mxflib::UInt8 ssiz, xr1, yr1;
        int depth, hsub, vsub;
    } j2k[] = {
        {"10-bit 4:2:2", 3, 9, 2, 1, 10, 2, 1},
        {"8-bit 4:2:0", 3, 7, 2, 2, 8, 2, 2},
        {"12-bit 4:4:4", 3, 11, 1, 1, 12, 1, 1},
        {"one component", 1, 7, 1, 1, 8, 0, 0},
    };
    for (const auto& c : j2k) {
        SCOPED_TRACE(c.name);
        // SOC, SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz,
        // XTOsiz, YTOsiz, Csiz, then Ssiz, XRsiz, YRsiz a component.
        Bytes b = {0xFF, 0x4F, 0xFF, 0x51, 0x00, mxflib::UInt8(38 + 3 * c.components), 0x00, 0x00};
        for (std::uint32_t v : {1280u, 720u, 0u, 0u, 1280u, 720u, 0u, 0u})
            b.insert(b.end(), {mxflib::UInt8(v >> 24), mxflib::UInt8(v >> 16), mxflib::UInt8(v >> 8), mxflib::UInt8(v)});
        b.insert(b.end(), {0x00, mxflib::UInt8(c.components)});
        for (int k = 0; k < c.components; ++k)
            b.insert(b.end(), {c.ssiz, k ? c.xr1 : mxflib::UInt8(1), k ? c.yr1 : mxflib::UInt8(1)});
        const mxflib::PictureFacts f = mxflib::ReadPictureFacts(PictureCoding::Jpeg2000, b.data(), b.size());
        EXPECT_EQ(f.width, 1280);
        EXPECT_EQ(f.height, 720);
        EXPECT_EQ(f.depth, c.depth);
        EXPECT_EQ(f.hsub, c.hsub);
        EXPECT_EQ(f.vsub, c.vsub);
    }
}

// The one aspect rule: what the stream states, else 4:3 for 720-sample
// standard definition, 16:9 for the HD rasters of 720 lines and more, the
// raster's own ratio otherwise.
TEST(EssenceFacts, OneDisplayAspectRule)
{
    const struct {
        int width, height, streamN, streamD;
        int n, d;
    } cases[] = {
        {720, 576, 0, 0, 4, 3},      {720, 480, 0, 0, 4, 3},       {720, 576, 16, 9, 16, 9},
        {1920, 1080, 0, 0, 16, 9},   {1440, 1080, 0, 0, 16, 9},    {1280, 720, 0, 0, 16, 9},
        {960, 720, 0, 0, 16, 9},     {2048, 1080, 0, 0, 256, 135}, {3840, 2160, 0, 0, 16, 9},
        {640, 480, 0, 0, 4, 3},      {1440, 1080, 4, 3, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.streamN << ":" << c.streamD);
        mxflib::PictureFacts f;
        f.width = c.width;
        f.height = c.height;
        f.aspectN = c.streamN;
        f.aspectD = c.streamD;
        int n = 0, d = 0;
        mxflib::DisplayAspectOf(f, &n, &d);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(d, c.d);
    }
    // What an MPEG-2 sequence header states: square samples (code 1) show
    // the raster's ratio, codes 2 and 3 their aspect, other codes none.
    const struct {
        unsigned width, height;
        int code, n, d;
    } mpeg[] = {{1440, 1080, 1, 4, 3}, {1440, 1080, 3, 16, 9}, {720, 608, 2, 4, 3}, {1440, 1080, 0, 0, 0}};
    for (const auto& c : mpeg) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " code " << c.code);
        mxflib::Mpeg2Sequence q;
        q.horizontal = c.width;
        q.vertical = c.height;
        q.aspectCode = c.code;
        const mxflib::PictureFacts f = mxflib::Mpeg2Facts(q);
        EXPECT_EQ(f.aspectN, c.n);
        EXPECT_EQ(f.aspectD, c.d);
    }
}
