// Ancillary data of MPEG-2 MXF files without a data track: the A/53
// captions and AFD in the user data of each picture come out as the frame's
// extension header, also when the first pictures carry none.
#include "MxfClipFixture.h"

#include "omek/codec/OmekAncTools.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <fstream>
#include <iterator>

using namespace mxfclip;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Puts user data in front of the first slice of every picture for which
// `of` gives bytes (picture index in coded order).
template <typename F>
Bytes WithUserData(const Bytes& es, F of)
{
    Bytes out;
    int picture = -1;
    bool pending = false;
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (i + 3 < es.size() && es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            const std::uint8_t code = es[i + 3];
            if (code == 0x00) {
                ++picture;
                pending = true;
            } else if (pending && code >= 0x01 && code <= 0xAF) {
                const Bytes extra = of(picture);
                out.insert(out.end(), extra.begin(), extra.end());
                pending = false;
            }
        }
        out.push_back(es[i]);
    }
    return out;
}

// A/53 caption user data with two byte pairs, the first naming the picture.
Bytes Captions(int picture)
{
    return {0, 0, 1, 0xB2, 'G', 'A', '9', '4', 0x03, 0x42, 0xFF, 0xFC, std::uint8_t(0x80 | picture), 0x81,
            0xFD, 0x20, 0x20, 0xFF};
}

// AFD user data: active format 10 (16:9).
Bytes Afd()
{
    return {0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41, 0xFA};
}

} // namespace

TEST_F(FreeMxfClipTest, Mpeg2UserDataBecomesTheExtensionHeader)
{
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string es = dir.File("plain.m2v"), marked = dir.File("cc.m2v"), path = dir.File("cc.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.32 -c:v mpeg2video -g 1 -bf 0 -b:v 8M "
          "-f mpeg2video '" + es + "' 2>&1");
    const Bytes plain = ReadAll(es);
    ASSERT_GT(plain.size(), 1000u);
    // Pictures 0 and 1 carry nothing, 5 only AFD, the others captions.
    const Bytes withData = WithUserData(plain, [](int picture) {
        if (picture < 2)
            return Bytes();
        return picture == 5 ? Afd() : Captions(picture);
    });
    std::ofstream(marked, std::ios::binary)
        .write(reinterpret_cast<const char*>(withData.data()), static_cast<std::streamsize>(withData.size()));
    Shell("ffmpeg -v error -y -f mpegvideo -r 25 -i '" + marked + "' -c copy -f mxf '" + path + "' 2>&1");

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mPixel, 107);
    ASSERT_EQ(clip->mVideo.mTotalFrames, 8);
    std::vector<std::uint32_t> header(512);
    int filled = -1;
    ASSERT_TRUE(clip->SetExtensionHeaderBuffer(header.data(), int(header.size() * 4), &filled));
    for (int k : {0, 1, 2, 3, 5, 7, 6, 0}) {
        SCOPED_TRACE(k);
        filled = -1;
        ASSERT_FALSE(Frame(*clip, k).empty());
        ASSERT_GE(filled, 8);
        EXPECT_EQ(header[0], OmekAncTools::SV_HEADER_MAGIC);
        OmekCdpPacket packet{};
        const bool captions = OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet);
        if (k < 2) {
            // An empty header, and the later captions are still found.
            EXPECT_EQ(filled, 8);
            EXPECT_EQ(header[1], 0u);
        } else if (k == 5) {
            EXPECT_FALSE(captions);
            EXPECT_EQ((header[1] >> 8) & 0xFF, 0x41u) << "AFD packet";
            EXPECT_EQ((header[1] >> 16) & 0xFF, 0x05u);
        } else {
            ASSERT_TRUE(captions);
            ASSERT_EQ(packet.data.cc_count, 2);
            EXPECT_EQ(packet.data.cc_data[0].cc_data_1, 0x80 | k);
            EXPECT_EQ(packet.data.cc_data[0].cc_data_2, 0x81);
            EXPECT_EQ(packet.data.cc_data[1].cc_type, 1);
            EXPECT_EQ((header[1] >> 8) & 0xFF, 0x61u);
        }
    }
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos)
            ADD_FAILURE() << line;

    // The operation itself: a buffer too small for the header fails logged.
    ASSERT_TRUE(clip->OpenFrame(3));
    std::uint32_t small[2];
    filled = -1;
    EXPECT_FALSE(clip->GetQemExtensionHeader(reinterpret_cast<char*>(small), sizeof small, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxfimp: FreeMxfImp::GetAncFromeMpegStream - "
                        "MpegFrameParser::GetUserDataAnc() failed!"));
}
