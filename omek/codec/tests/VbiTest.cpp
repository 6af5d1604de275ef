// The VBI lines of 486-line NTSC frames: out of MPEG-2 user data into the
// top of the decoded frame, and out of raw frames into the user data of the
// encoded picture of the same frame.
#include "omek/codec/OmekVbi.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kPitch = 1440;

// 720 luma samples of a line 21 carrying b0 b1 (clock run-in, then 16 bits
// least significant first).
Bytes CaptionSamples(std::uint8_t b0, std::uint8_t b1)
{
    Bytes luma(720, 16);
    for (int k = 240; k <= 246; ++k)
        luma[k] = static_cast<std::uint8_t>(90 + 3 * (k - 240));
    luma[247] = 30;
    const unsigned bits = b0 | (unsigned(b1) << 8);
    for (int n = 0; n < 16; ++n)
        if (bits & (1u << n))
            for (int k = -10; k <= 10; ++k)
                luma[246 + 35 + 27 * n + k] = 126;
    return luma;
}

// User data of one VBI line; size is the byte count after the start code
// (729 normally).
Bytes LineUserData(int line, const Bytes& samples, int size = 729)
{
    Bytes u = {0, 0, 1, 0xB2, 0x73, 0x52, 0x21, 0x06, 0x85, 0x53, 0x00, 0x15, static_cast<std::uint8_t>(line)};
    u.insert(u.end(), samples.begin(), samples.end());
    u.resize(static_cast<std::size_t>(4 + size), 0x40);
    return u;
}

// A coded picture: optional GOP header, picture header with a temporal
// reference, user data, one slice.
Bytes Picture(int reference, const Bytes& userData, bool gop = false)
{
    Bytes p;
    if (gop)
        p = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};
    const Bytes header = {0, 0, 1, 0x00, static_cast<std::uint8_t>(reference >> 2),
                          static_cast<std::uint8_t>((reference & 3) << 6 | 0x08), 0xFF, 0xF8};
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), userData.begin(), userData.end());
    const Bytes slice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A};
    p.insert(p.end(), slice.begin(), slice.end());
    return p;
}

bool IsBlack(const std::uint8_t* line)
{
    for (int i = 0; i < kPitch; i += 2)
        if (line[i] != 0x80 || line[i + 1] != 0x10)
            return false;
    return true;
}

std::unique_ptr<OmekVbi> Handler(bool change = false, int standard = OmekVbi::SMPTE_RDD14_UNCOMPRESSED_VBI)
{
    return std::unique_ptr<OmekVbi>(OmekVbi::New(170, 720, 486, change, standard));
}

TEST(Vbi, DecodedPicturesGetTheirLinesOnTop)
{
    auto vbi = Handler();
    ASSERT_TRUE(vbi);
    const Bytes samples = CaptionSamples(0x94, 0x20);
    // only the second line is in the picture
    const Bytes picture = Picture(0, LineUserData(6, samples));
    ASSERT_TRUE(vbi->ExtractVbiLinesFromMpegUserdata(picture.data(), static_cast<int>(picture.size()), 7));
    EXPECT_TRUE(vbi->HasUserdata(7));
    std::uint8_t cc[4] = {};
    ASSERT_TRUE(vbi->GetClosedCaption(cc, 7));
    EXPECT_EQ(Bytes(cc, cc + 4), (Bytes{0x80, 0x80, 0x94, 0x20}));

    Bytes frame(486 * kPitch, 0x55);
    for (int i = 0; i < kPitch; ++i)
        frame[i] = 0x77;  // first picture line
    int filled = 480 * kPitch;
    ASSERT_TRUE(vbi->InsertVbiIntoRaw(frame.data(), static_cast<int>(frame.size()), kPitch, 7, &filled));
    EXPECT_EQ(filled, 486 * kPitch);
    EXPECT_TRUE(IsBlack(&frame[0]));  // first line not found: black
    for (int s = 0; s < 720; ++s) {
        ASSERT_EQ(frame[kPitch + 2 * s], 0x80);
        ASSERT_EQ(frame[kPitch + 2 * s + 1], std::clamp<int>(samples[static_cast<std::size_t>(s)], 1, 254));
    }
    EXPECT_EQ(frame[2 * kPitch], 0x77);  // the picture moved down two lines
    for (int line = 482; line < 486; ++line)
        EXPECT_TRUE(IsBlack(&frame[static_cast<std::size_t>(line) * kPitch])) << line;
    EXPECT_EQ(vbi->PendingFrames(), 0u);

    // no entry: black VBI lines, three top lines with the changed field order
    for (bool change : {false, true}) {
        auto other = Handler(change);
        Bytes f(486 * kPitch, 0x55);
        ASSERT_TRUE(other->InsertTopLineVbiIntoRaw(f.data(), static_cast<int>(f.size()), kPitch, 3));
        const int top = change ? 3 : 2;
        for (int line = 0; line < top; ++line)
            EXPECT_TRUE(IsBlack(&f[static_cast<std::size_t>(line) * kPitch])) << line;
        EXPECT_EQ(f[static_cast<std::size_t>(top) * kPitch], 0x55);
    }
}

TEST(Vbi, UserDataSizesAndSampleLimits)
{
    QemLog::Capture log;
    Bytes samples = CaptionSamples(0x94, 0x20);
    samples[0] = 0;
    samples[1] = 255;
    samples[2] = 254;
    struct Case {
        int size;
        bool found;
        const char* message;
    } cases[] = {{729, true, nullptr}, {728, true, "Only 719 pixels in userdata"},
                 {727, false, "There shall be 720 pixels in userdata"}};
    for (const Case& c : cases) {
        auto vbi = Handler();
        const Bytes picture = Picture(0, LineUserData(5, samples, c.size));
        ASSERT_TRUE(vbi->ExtractVbiLinesFromMpegUserdata(picture.data(), static_cast<int>(picture.size()), 0));
        EXPECT_EQ(vbi->HasUserdata(0), c.found) << c.size;
        if (c.message) {
            EXPECT_TRUE(log.HasPart(c.message)) << c.size;
        }
    }
    OmekVbi::VbiLine line;
    ASSERT_TRUE(line.SetLine(samples.data(), 720));
    EXPECT_EQ(line.mSamples[0], 1);
    EXPECT_EQ(line.mSamples[1], 254);
    EXPECT_EQ(line.mSamples[2], 254);
    EXPECT_TRUE(line.mFound);
    EXPECT_TRUE(line.mHasClosedCaption);
    EXPECT_FALSE(line.SetLine(samples.data(), 719));

    // refused rasters and standards, a picture without slice
    EXPECT_EQ(OmekVbi::New(170, 720, 480, false, 2), nullptr);
    EXPECT_EQ(OmekVbi::New(3, 720, 486, false, 2), nullptr);
    EXPECT_EQ(OmekVbi::New(170, 720, 486, false, 3), nullptr);
    auto vbi = Handler();
    Bytes cut = Picture(0, LineUserData(5, samples));
    cut.resize(cut.size() - 9);
    EXPECT_FALSE(vbi->ExtractVbiLinesFromMpegUserdata(cut.data(), static_cast<int>(cut.size()), 0));
}

// A raw 486-line UYVY frame whose lines 1 and 2 carry the luma of samples.
Bytes RawFrame(const Bytes& first, const Bytes& second)
{
    Bytes f(486 * kPitch, 0x10);
    for (int s = 0; s < 720; ++s) {
        f[kPitch + 2 * s + 1] = first[static_cast<std::size_t>(s)];
        f[2 * kPitch + 2 * s + 1] = second[static_cast<std::size_t>(s)];
    }
    return f;
}

TEST(Vbi, EncodedPicturesGetTheLinesOfTheirOwnFrame)
{
    auto vbi = Handler();
    const Bytes blank(720, 16);
    const Bytes a = CaptionSamples(0x94, 0x20), b = CaptionSamples(0x94, 0x2F);
    // display order: frame 0 carries a, frame 1 b, frame 2 nothing
    for (const Bytes& f : {RawFrame(a, blank), RawFrame(b, b), RawFrame(blank, blank)})
        ASSERT_TRUE(vbi->ExtractVbiLinesFromRaw(f.data(), static_cast<int>(f.size()), kPitch));
    // coded order: I (display 1) behind the GOP header, then B (display 0), then P (display 2)
    std::vector<Bytes> out;
    const auto keep = [&out](const std::uint8_t* d, int n) {
        out.emplace_back(d, d + n);
        return true;
    };
    const Bytes coded[] = {Picture(1, {}, true), Picture(0, {}), Picture(2, {})};
    for (const Bytes& p : coded)
        ASSERT_TRUE(vbi->InsertionCallback(p.data(), static_cast<int>(p.size()), keep));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size(), coded[0].size() + 1466);
    EXPECT_EQ(out[2], coded[2]);  // neither line found: unchanged

    auto reader = Handler();
    std::uint8_t cc[4] = {};
    ASSERT_TRUE(reader->ExtractVbiLinesFromMpegUserdata(out[0].data(), static_cast<int>(out[0].size()), 1));
    ASSERT_TRUE(reader->GetClosedCaption(cc, 1));
    EXPECT_EQ(Bytes(cc, cc + 4), (Bytes{0x94, 0x2F, 0x94, 0x2F}));
    ASSERT_TRUE(reader->ExtractVbiLinesFromMpegUserdata(out[1].data(), static_cast<int>(out[1].size()), 0));
    ASSERT_TRUE(reader->GetClosedCaption(cc, 0));
    EXPECT_EQ(Bytes(cc, cc + 4), (Bytes{0x94, 0x20, 0x80, 0x80}));
    EXPECT_EQ(vbi->PendingFrames(), 0u);

    // lines nobody consumes are bounded
    const Bytes f = RawFrame(a, a);
    for (int i = 0; i < 100; ++i)
        vbi->ExtractVbiLinesFromRaw(f.data(), static_cast<int>(f.size()), kPitch);
    EXPECT_EQ(vbi->PendingFrames(), OmekVbi::kMaxPendingFrames);

    // without insertion the pictures pass unchanged
    auto none = Handler(false, OmekVbi::None);
    none->ExtractVbiLinesFromRaw(f.data(), static_cast<int>(f.size()), kPitch);
    out.clear();
    ASSERT_TRUE(none->InsertionCallback(coded[0].data(), static_cast<int>(coded[0].size()), keep));
    EXPECT_EQ(out.at(0), coded[0]);
}

}  // namespace
