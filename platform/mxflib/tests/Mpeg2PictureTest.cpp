// The one MPEG-2 picture header reader: every picture of streams made by
// ffmpeg (long GOP with B-pictures, interlaced with either field first,
// MPEG-1) read as ffprobe reads them, and headers laid out after ISO/IEC
// 13818-2 6.2.3: field pictures, repeated fields, an extension of another
// kind, cut headers.
#include "platform/mxflib/Mpeg2Picture.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture header (temporal reference, coding type, vbv_delay 0xFFFF) and,
// with structure > 0, a picture coding extension behind it.
Bytes Header(int reference, int type, int structure = 0, bool tff = false, bool rff = false, bool progressive = false)
{
    // The ten bits of the temporal reference are split over two bytes. Reference 513 with type 2
    // gives 0x80, then 0x40 | 0x10 | 0x07 = 0x57. The header is eight bytes long, a length the
    // tests below rely on when they cut it or skip it.
    Bytes b = {0, 0, 1, 0};
    b.push_back(std::uint8_t(reference >> 2));
    b.push_back(std::uint8_t((reference & 3) << 6 | type << 3 | 0x07));  // vbv_delay's first 3 bits
    b.push_back(0xFF);
    b.push_back(0xF8);  // vbv_delay's last bits, then the f_codes of P and B pictures
    if (structure == 0)
        return b;
    // Structure sits in the two lowest bits of the seventh byte, below the last f_code and a zero
    // DC precision. The flags that follow are single bits: 0x80 top field first, 0x02 repeat first
    // field, and 0x80 of the last byte for a progressive frame.
    const Bytes extension = {0, 0, 1, 0xB5,
                             std::uint8_t(0x80 | 0x0F),  // identifier 8, f_code[0][0]
                             0xFF,                       // f_code[0][1], f_code[1][0]
                             std::uint8_t(0xF0 | structure),
                             std::uint8_t((tff ? 0x80 : 0) | (rff ? 0x02 : 0)),
                             std::uint8_t(progressive ? 0x80 : 0)};
    b.insert(b.end(), extension.begin(), extension.end());
    return b;
}

Bytes Cut(Bytes b, std::size_t size)
{
    // Callers pass a size below the current one; a larger one would pad with zeros instead of
    // cutting.
    b.resize(size);
    return b;
}

struct Probed {
    int type = 0;  // 1 I, 2 P, 3 B
    bool interlaced = false, tff = false;
    int repeat = 0;
};

// ffprobe's frames of an elementary stream by coded picture number.
std::map<int, Probed> ProbeFrames(const std::string& path)
{
    // Keyed by coded number because ffprobe lists frames in display order, while the test meets
    // the pictures in stream order. With B-pictures the two differ.
    std::map<int, Probed> frames;
    std::istringstream lines(qemtest::CommandOutput(
        "ffprobe -v error -show_entries frame=pict_type,coded_picture_number,interlaced_frame,top_field_first,"
        "repeat_pict -of csv=p=0 '" + path + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');)
            f.push_back(v);
        // Error text is merged into the output by 2>&1, so a line with fewer than five fields is
        // passed over before std::stoi can throw on it.
        if (f.size() < 5)
            continue;
        Probed p;
        // Any other letter becomes 0, which is not one of the I, P and B codes.
        p.type = f[0] == "I" ? 1 : f[0] == "P" ? 2 : f[0] == "B" ? 3 : 0;
        p.interlaced = f[2] == "1";
        p.tff = f[3] == "1";
        p.repeat = std::stoi(f[4]);
        frames[std::stoi(f[1])] = p;
    }
    return frames;
}

}  // namespace

TEST(Mpeg2Picture, EveryPictureOfFfmpegStreamsReadsAsFfprobeReadsIt)
{
    qemtest::TempDir dir;
    const struct {
        const char* name;
        const char* args;
        bool mpeg1;
    } cases[] = {
        {"longgop", "-c:v mpeg2video -g 12 -bf 2", false},
        {"tff", "-c:v mpeg2video -g 12 -bf 2 -flags +ildct+ilme -top 1", false},
        {"bff", "-c:v mpeg2video -g 6 -bf 1 -flags +ildct+ilme -top 0", false},
        {"mpeg1", "-c:v mpeg1video -g 12 -bf 2 -f mpeg1video", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".m2v");
        // The MPEG-1 case names its output format in its own arguments, so only the others get -f
        // mpeg2video here.
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 30 " +
                               std::string(c.args) + (c.mpeg1 ? " '" : " -f mpeg2video '") + path + "' 2>&1");
        const std::map<int, Probed> probed = ProbeFrames(path);
        // Without this floor a failed ffmpeg or ffprobe run would leave no frames and no pictures,
        // and the test would pass having compared nothing.
        ASSERT_GE(probed.size(), 20u);
        const std::string s = qemtest::ReadFile(path);
        const Bytes bytes(s.begin(), s.end());
        int coded = 0;
        // The search resumes four bytes on, behind the start code just found; from the same offset
        // it would find the same picture again. The count goes up with each picture and serves as
        // the coded number.
        for (std::ptrdiff_t at = mxflib::FindMpeg2Picture(bytes.data(), bytes.size()); at >= 0;
             at = mxflib::FindMpeg2Picture(bytes.data(), bytes.size(), std::size_t(at) + 4), ++coded) {
            mxflib::Mpeg2Picture picture;
            ASSERT_TRUE(mxflib::ReadMpeg2Picture(bytes.data() + at, bytes.size() - std::size_t(at), &picture));
            const auto p = probed.find(coded);
            ASSERT_NE(p, probed.end()) << coded;
            EXPECT_EQ(picture.codingType, p->second.type) << coded;
            EXPECT_EQ(picture.extension, !c.mpeg1) << coded;
            // MPEG-1 has no picture coding extension, so there is nothing further to compare.
            if (c.mpeg1)
                continue;
            EXPECT_EQ(picture.structure, 3) << coded;
            EXPECT_EQ(!picture.progressiveFrame, p->second.interlaced) << coded;
            EXPECT_EQ(picture.repeatFirstField, p->second.repeat > 0) << coded;
            // Field order is compared only where it affects display: in interlaced frames or where
            // a field is repeated.
            if (p->second.interlaced || picture.repeatFirstField) {
                EXPECT_EQ(picture.topFieldFirst, p->second.tff) << coded;
            }
        }
        // A picture too many already fails the lookup above; this catches pictures the search
        // missed.
        EXPECT_EQ(std::size_t(coded), probed.size());
    }
}

TEST(Mpeg2Picture, HeadersLaidOutAfterTheStandard)
{
    // Without an extension the expected structure is 3, a whole frame, with the flags off. Six
    // bytes are enough to read a header because the coding type lies in the sixth; five are
    // refused. Reference 1023 fills all ten bits.
    const struct {
        const char* name;
        Bytes bytes;
        bool read;
        int reference, type;
        bool extension;
        int structure;
        bool tff, rff, progressive;
    } cases[] = {
        {"I frame", Header(0, 1, 3, true, false, false), true, 0, 1, true, 3, true, false, false},
        {"P frame", Header(513, 2, 3, false, false, true), true, 513, 2, true, 3, false, false, true},
        {"B frame repeating", Header(1023, 3, 3, true, true, true), true, 1023, 3, true, 3, true, true, true},
        {"top field", Header(4, 1, 1), true, 4, 1, true, 1, false, false, false},
        {"bottom field", Header(4, 2, 2), true, 4, 2, true, 2, false, false, false},
        {"no extension", Header(7, 2), true, 7, 2, false, 3, false, false, false},
        {"header only", Cut(Header(7, 3), 6), true, 7, 3, false, 3, false, false, false},
        {"cut header", Cut(Header(7, 3), 5), false, 0, 0, false, 3, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mxflib::Mpeg2Picture p;
        ASSERT_EQ(mxflib::ReadMpeg2Picture(c.bytes.data(), c.bytes.size(), &p), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(p.temporalReference, c.reference);
        EXPECT_EQ(p.codingType, c.type);
        EXPECT_EQ(p.extension, c.extension);
        EXPECT_EQ(p.structure, c.structure);
        EXPECT_EQ(p.topFieldFirst, c.tff);
        EXPECT_EQ(p.repeatFirstField, c.rff);
        EXPECT_EQ(p.progressiveFrame, c.progressive);
    }

    // The extension is the picture's only before its first slice and when it
    // is a picture coding extension (identifier 8): a quant matrix extension
    // (3) in front is passed over, one behind a slice or cut short is none.
    Bytes quantFirst = Header(2, 2);
    // The upper half of 0x30 is the identifier 3.
    const Bytes quant = {0, 0, 1, 0xB5, 0x30, 0, 0, 0, 0};
    quantFirst.insert(quantFirst.end(), quant.begin(), quant.end());
    const Bytes coding = Header(2, 2, 2, true);
    // Skipping eight bytes leaves out the picture header of coding and appends its extension
    // alone.
    quantFirst.insert(quantFirst.end(), coding.begin() + 8, coding.end());
    // The same object takes all three reads below, so the later checks for no extension also need
    // the reader to clear what the first read set.
    mxflib::Mpeg2Picture p;
    ASSERT_TRUE(mxflib::ReadMpeg2Picture(quantFirst.data(), quantFirst.size(), &p));
    EXPECT_TRUE(p.extension);
    EXPECT_EQ(p.structure, 2);
    EXPECT_TRUE(p.topFieldFirst);

    Bytes sliceFirst = Header(2, 2);
    // Start code 0x01 is a slice, so the valid extension appended after it must not be taken.
    const Bytes slice = {0, 0, 1, 0x01, 0x12};
    sliceFirst.insert(sliceFirst.end(), slice.begin(), slice.end());
    sliceFirst.insert(sliceFirst.end(), coding.begin() + 8, coding.end());
    ASSERT_TRUE(mxflib::ReadMpeg2Picture(sliceFirst.data(), sliceFirst.size(), &p));
    EXPECT_FALSE(p.extension);

    // Only the byte with the progressive flag is lost. The extension then counts as absent, yet
    // the header in front still gives its type.
    const Bytes cut = Cut(coding, coding.size() - 1);
    ASSERT_TRUE(mxflib::ReadMpeg2Picture(cut.data(), cut.size(), &p));
    EXPECT_FALSE(p.extension);
    EXPECT_EQ(p.codingType, 2);

    // Five bytes hold the whole start code but not the coding type, and the search reports no
    // picture.
    EXPECT_EQ(mxflib::FindMpeg2Picture(quantFirst.data(), 5), -1);
    EXPECT_EQ(mxflib::FindMpeg2Picture(quantFirst.data(), quantFirst.size()), 0);
}
