// Canon RMF raw frames: header analysis, the rate word, the code tables
// and the unpacking of 10-bit Bayer into 16-bit values.

#include "omek/image/OmekRmf.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A valid RMF header of raw w x h, effective ew x eh, Bayer type 0.
imagetest::Bytes RmfHeader(int w, int h, int ew, int eh, std::uint32_t rate = 0x4019)
{
    // The header fills 65536 bytes, and the same number is written at offsets 4 and 808. The
    // unpacking test puts the samples directly behind it.
    imagetest::Bytes b(65536, true, 0);
    b.U32(0, 0x53445058u).U32(4, 65536).Text(8, std::string("V2.0\0", 5));
    // The three section sizes add up to the whole header: 1664 + 384 + 63488 = 65536.
    b.U32(20, 1).U32(24, 1664).U32(28, 384).U32(32, 63488);
    b.U16(770, 1).U8(803, 10).U16(804, 1).U32(808, 65536);
    b.U32(1628, 1).U32(1632, 1).U32(1720, 1);
    b.Text(2048, "CANON_RAW");
    // Height comes before width in both pairs, the effective size first and the raw size after it.
    // These fields sit at odd offsets, so they cannot be read through aligned pointers.
    b.U16(2085, static_cast<std::uint16_t>(eh)).U16(2087, static_cast<std::uint16_t>(ew));
    b.U16(2089, static_cast<std::uint16_t>(h)).U16(2091, static_cast<std::uint16_t>(w));
    // The low part of the rate word is the frame rate, 0x19 for 25. The tests expect two fields
    // with 0x8018 and one field with 0x4019.
    b.U32(2093, rate).U8(2097, 1);
    b.U16(4342, 5600).U32(4352, 800);
    return b;
}

// 10-bit codes packed three to a little-endian word.
std::string Pack(const std::vector<unsigned>& codes)
{
    // Rounds up to whole words: 8 codes take 3 words, 12 bytes, and the last slot stays zero.
    std::string out(4 * ((codes.size() + 2) / 3), '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t word = i / 3;
        std::uint32_t v = 0;
        std::memcpy(&v, &out[4 * word], 4);
        // The three codes of a word sit at bits 2, 12 and 22, and the two lowest bits stay zero.
        // The mask keeps an oversized code from spilling into its neighbour.
        v |= (codes[i] & 0x3FF) << (2 + 10 * (i % 3));
        std::memcpy(&out[4 * word], &v, 4);
    }
    return out;
}

// The members are built before the constructor body runs and destroyed after the destructor body,
// so the format is registered and removed while the modules are up and the log is being captured.
class RmfTest : public ::testing::Test {
protected:
    RmfTest() { OmekFormatRegistry::Register(OmekRmfFormat()); }
    ~RmfTest() override { OmekFormatRegistry::Unregister(OmekRmfFormat()); }

    // Passes the header's own size as the filled count, so a short header is refused just as a
    // short read would be.
    bool Analyse(OmekRmf& clip, const imagetest::Bytes& header)
    {
        return clip.AnalyzeHeader(header.Data(), 0, header.Size(), nullptr);
    }

    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(RmfTest, HeaderChecksAndTheirMessages)
{
    struct Case {
        const char* what;
        // Alters a valid header in place. Each row changes what it needs and leaves the rest
        // valid, so the message can be put down to that change.
        std::function<void(imagetest::Bytes&)> change;
        const char* message;  // null: accepted
    } cases[] = {
        { "valid", [](imagetest::Bytes&) {}, nullptr },
        { "ditto key 0", [](imagetest::Bytes& b) { b.U32(20, 0); }, nullptr },
        { "magic", [](imagetest::Bytes& b) { b.U32(0, 0x58504453u); }, "invalid header (not RMF)" },
        { "V1.0", [](imagetest::Bytes& b) { b.Text(8, "V1.0"); }, "unsupported version of DPX standard" },
        { "aspect", [](imagetest::Bytes& b) { b.U32(1632, 0); }, "invalid denominator in DPX pixel aspect ratio" },
        { "user", [](imagetest::Bytes& b) { b.Text(2048, "CANON_RAX"); }, "unsupported user-defined data" },
        { "movie", [](imagetest::Bytes& b) { b.U8(2080, 1); }, "unsupported movie type" },
        { "major", [](imagetest::Bytes& b) { b.U8(2081, 2); }, "unsupported major version of metadata" },
        { "frame type", [](imagetest::Bytes& b) { b.U8(2083, 0x10); }, "unsupported frame type" },
        { "bayer", [](imagetest::Bytes& b) { b.U8(2083, 4); }, "unsupported bayer type" },
        { "eff width", [](imagetest::Bytes& b) { b.U16(2087, 0xFFFF); }, "unsupported effective image width" },
        { "eff height", [](imagetest::Bytes& b) { b.U16(2085, 0); }, "unsupported effective image height" },
        { "raw width", [](imagetest::Bytes& b) { b.U16(2091, 0); }, "unsupported raw image width" },
        { "raw height", [](imagetest::Bytes& b) { b.U16(2089, 0xFFFF); }, "unsupported raw image height" },
        { "playback", [](imagetest::Bytes& b) { b.U32(2093, 0xFFFF); }, "unsupported playback fps" },
        { "fps", [](imagetest::Bytes& b) { b.U32(2093, 0x4000); }, "unsupported fps" },
        { "bits", [](imagetest::Bytes& b) { b.U8(2097, 0); }, "unsupported RAW bitdepth" },
        { "frame beyond int",
          [](imagetest::Bytes& b) { b.U16(2085, 65534).U16(2087, 65534).U16(2089, 65534).U16(2091, 65534); },
          "unsupported raw image width" },
    };
    // A fresh header and a fresh clip for every case, so neither a change nor an error message
    // carries over to the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imagetest::Bytes header = RmfHeader(64, 8, 64, 8);
        c.change(header);
        OmekRmf clip;
        EXPECT_EQ(Analyse(clip, header), c.message == nullptr);
        if (c.message) {
            // The last case passes each single limit, as 65534 is even and below 0xFFFF, but 2 *
            // 65534 * 65534 = 8589410312 bytes do not fit an int. It is reported with the message
            // for the raw width.
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        }
    }
    OmekRmf clip;
    imagetest::Bytes shortHeader(100, true);
    EXPECT_FALSE(clip.AnalyzeHeader(shortHeader.Data(), 0, shortHeader.Size(), nullptr));
    // A header that is too short is looked for in the log, not in mpErrorMessage as in the cases
    // above.
    EXPECT_TRUE(log.HasPart("OmekRmf::AnalyzeHeader - filled < mExpectedHeaderSize"));
}

TEST_F(RmfTest, RastersRatesAndProperties)
{
    OmekRmf clip;
    // One clip object is analysed three times in this test, so every call has to replace what the
    // call before it left behind.
    ASSERT_TRUE(Analyse(clip, RmfHeader(4096, 2160, 4096, 2160, 0x8018)));
    EXPECT_NEAR(clip.mFrameRate, 24 / 1.001, 1e-9);
    EXPECT_EQ(clip.mFields, 2);
    EXPECT_EQ(clip.GetPixel(), 201);
    EXPECT_EQ(clip.mDataOffset, 65536);
    // The size counts the unpacked samples, two bytes each, and not the packed 10-bit words in the
    // file.
    EXPECT_EQ(clip.mDataSize, 2 * 4096 * 2160);
    std::string text;
    EXPECT_TRUE(clip.GetProperty("VideoSubformat", text));
    EXPECT_EQ(text, "Canon RAW");
    int value = 0;
    EXPECT_TRUE(clip.GetProperty("RawKelvin", &value));
    EXPECT_EQ(value, 5600);
    EXPECT_TRUE(clip.GetProperty("RawISOSensitivity", &value));
    EXPECT_EQ(value, 800);

    imagetest::Bytes header = RmfHeader(4096, 2160, 3840, 2160, 0x4019);
    // Sets the Bayer type to 3, where RmfHeader leaves 0. GetPixel then returns 203 and no longer
    // 201.
    header.U8(2083, 3);
    ASSERT_TRUE(Analyse(clip, header));
    EXPECT_EQ(clip.mFrameRate, 25);
    EXPECT_EQ(clip.mFields, 1);
    EXPECT_EQ(clip.GetPixel(), 203);
    // mX is the effective width, while GetX returns the raw width that the lines in the file
    // really have.
    EXPECT_EQ(clip.mX, 3840);
    EXPECT_EQ(clip.GetX(), 4096);

    // A capture taller than the raw frame is cropped by the line counts.
    header = RmfHeader(64, 10, 64, 12);
    // The three line counts come off the raw height: 10 - 1 - 2 - 3 = 4. The aspect values
    // expected below equal this cropped height and the effective height of 12.
    header.U8(2116, 1).U8(2119, 2).U8(2120, 3);
    ASSERT_TRUE(Analyse(clip, header));
    EXPECT_EQ(clip.mY, 4);
    EXPECT_EQ(clip.mAspectX, 4);
    EXPECT_EQ(clip.mAspectY, 12);
}

TEST_F(RmfTest, TablesFollowTheirRules)
{
    const std::uint16_t* lin = OmekRmf::LinearTable();
    const std::uint16_t* log10 = OmekRmf::CanonLogTable();
    // The linear table shifts a 10-bit code to the top of 16 bits, so 1023 * 64 = 65472 and full
    // scale stays short of 65535.
    EXPECT_EQ(lin[1023], 65472);
    EXPECT_EQ(lin[1], 64);
    struct {
        int code, value;
    } samples[] = { { 0, 0 },       { 128, 0 },       { 200, 317 },     { 500, 3940 },   { 700, 11896 },
                    { 900, 33381 }, { 1000, 55331 },  { 1019, 60881 },  { 1020, 61183 }, { 1023, 61183 } };
    for (const auto& s : samples)
        EXPECT_NEAR(log10[s.code], s.value, 1) << s.code;
    // Equal neighbours are allowed because of the flat ends. Only a step down would be wrong.
    for (int i = 1; i < 1024; ++i)
        EXPECT_GE(log10[i], log10[i - 1]) << i;
}

TEST_F(RmfTest, FramesUnpackThroughTheTable)
{
    struct Case {
        int rawW, rawH, effW;
        const char* options;
        unsigned expect1023;
    } cases[] = {
        { 8, 3, 8, "", 65472 },
        { 8, 3, 8, "cooked=0", 61183 },
        { 8, 3, 8, "cooked=0,debayer=1", 65472 },
        { 3841, 2, 3840, "", 65472 },  // packed without line breaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SCOPED_TRACE(c.effW);
        std::vector<unsigned> codes(static_cast<std::size_t>(c.rawW) * c.rawH);
        // Odd samples carry the top code and even ones their index modulo 1000, so 1023 appears
        // only at odd places and a shifted sample shows at once.
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = i % 2 ? 1023 : static_cast<unsigned>(i % 1000);
        std::string data;
        // 3841 is 3 * 1280 + 1, so with no line breaks the second line starts inside a word. The
        // other cases pad each line of 8 codes to 3 words.
        if (c.effW == 3840) {
            data = Pack(codes);
        } else {
            for (int y = 0; y < c.rawH; ++y)
                data += Pack(std::vector<unsigned>(codes.begin() + y * c.rawW, codes.begin() + (y + 1) * c.rawW));
        }
        const imagetest::Bytes header = RmfHeader(c.rawW, c.rawH, c.effW, c.rawH);
        // The name must match the pattern given to OpenSequence for frame number 0. Each case
        // overwrites the file of the one before.
        const std::string path = dir.File("clip.000000.rmf");
        ASSERT_TRUE(qemtest::WriteFile(path, std::string(header.Data(), 65536) + data));
        std::unique_ptr<OmekIo> clip(OmekIo::New("rmf"));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->OpenSequence(dir.File("clip.%06d.rmf").c_str(), 0, 1, c.options, false));
        ASSERT_TRUE(clip->OpenFrame(0));

        // Too small a buffer: nothing read, the sizes returned.
        QemCore::Blob small(4096);
        int ho = -1, hs = -1, doff = -1, ds = -1;
        // The call succeeds although nothing fits, so a caller has to look at the data size, 0
        // here, and not only at the result. The -1 values show that the outputs were really
        // written.
        EXPECT_TRUE(clip->GetFrame(small.data, small.allocated, &ho, &hs, &doff, &ds));
        EXPECT_EQ(doff, 4096);
        EXPECT_EQ(ds, 0);

        // Leaves room for the header, 8192 spare bytes and the unpacked samples, which take more
        // space than the packed ones.
        QemCore::Blob buffer(65536 + 8192 + 2 * c.rawW * c.rawH);
        ASSERT_TRUE(clip->GetFrame(buffer.data, buffer.allocated, &ho, &hs, &doff, &ds));
        // The samples lie in the test's own buffer, so they can still be read after the frame is
        // closed.
        clip->CloseFrame();
        ASSERT_EQ(ds, 2 * c.rawW * c.rawH);
        EXPECT_EQ(clip->GetPixel(), 161);
        // The log table applies only with "cooked=0" and no debayer option. Every other
        // combination in the table expects the linear values.
        const bool linear = std::string(c.options).find("cooked=0") == std::string::npos ||
                            std::string(c.options).find("debayer") != std::string::npos;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::uint16_t v = 0;
            std::memcpy(&v, buffer.data + doff + 2 * i, 2);
            // Code 1023 is compared with the literal from the case, 65472 or 61183, so the top
            // value does not depend on the table that the unpacking itself uses.
            const unsigned want = codes[i] == 1023 ? c.expect1023
                                  : linear         ? 64 * codes[i]
                                                   : OmekRmf::CanonLogTable()[codes[i]];
            if (v != want) {
                // Stops at the first wrong sample, so a broken table gives one message per case
                // and not thousands.
                ADD_FAILURE() << "sample " << i << ": " << v << " != " << want;
                break;
            }
        }
    }
}
