// The MPEG-2 multiplexing writer: caption user data from the extension
// header, streams chosen by the settings, the audio ring, and files ffprobe
// reads with their caption side data.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/codec/OmekMpegExt.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the extension header for one frame from a raw CEA-608 quadruple: b1 and b2 are the first
// pair, and 0x80 0x80 fills the second. The tests look for both pairs again in the user data or in
// the packet read back.
std::vector<std::uint32_t> CaptionHeader(int height, std::uint8_t b1, std::uint8_t b2)
{
    const std::uint8_t bytes[4] = {b1, b2, 0x80, 0x80};
    OmekCdpPacket packet;
    OmekAncTools::DecodeRawClosedCaptionCea608(bytes, 4, 0, &packet);
    // 80 words are the 320 bytes offered to the encoder below. It reports the filled size in
    // bytes, hence the division by 4 before the vector is cut to length.
    std::vector<std::uint32_t> header(80);
    int filled = 0;
    // EXPECT is needed here because ASSERT returns without a value and does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(header.data(), 320, &packet, 0, height, &filled));
    header.resize(static_cast<std::size_t>(filled / 4));
    return header;
}

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

TEST(MpegExt, CaptionUserDataOfEachFrame)
{
    QemLog::Capture log;
    qemtest::TempDir dir;
    // The 486 and 576 line formats carry an SCTE 20 block in front of the ATSC A53 block; the 1080
    // line format carries A53 alone.
    struct Case {
        int width, height;
        bool scte20;
    } cases[] = {{1920, 1080, false}, {720, 486, true}, {720, 576, true}};
    for (const Case& c : cases) {
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("x.ts").c_str(), 0, -1, c.width, c.height, "fps=25"));
        const auto header = CaptionHeader(c.height, 0x94, 0x20);
        clip.SetExtensionHeader(header.data(), static_cast<int>(header.size() * 4));
        const Bytes& u = clip.PendingUserData();
        // 0xC2 holds the pair count 2 in its low bits. Each pair then takes three bytes, 0xFC 0x94
        // 0x20 for the first and 0xFD 0x80 0x80 for the filler, and 0xFF closes the block.
        const Bytes a53 = {'G', 'A', '9', '4', 3, 0xC2, 0xFF, 0xFC, 0x94, 0x20, 0xFD, 0x80, 0x80, 0xFF};
        if (c.scte20) {
            // 16 bytes of SCTE 20, a 4 byte start code and 14 bytes of A53 make 34. The pending
            // data begins without a start code of its own; only the second block brings one along.
            ASSERT_EQ(u.size(), 16u + 4u + a53.size()) << c.height;
            EXPECT_EQ(u[0], 0x03);
            EXPECT_EQ(u[1], 0x81);
            EXPECT_EQ(Bytes(u.begin() + 16, u.begin() + 20), (Bytes{0, 0, 1, 0xB2}));
            EXPECT_EQ(Bytes(u.begin() + 20, u.end()), a53);
        } else {
            EXPECT_EQ(u, a53);
        }
        // no caption packet: no user data, two trace lines
        log.Clear();
        clip.SetExtensionHeader(OmekAncTools::mEmptyQemExtensionHeader, 8);
        EXPECT_TRUE(clip.PendingUserData().empty());
        // The SCTE 20 trace is expected only for the two formats that try that block, so its
        // absence at 1080 lines is checked as well.
        EXPECT_EQ(log.HasPart("GetMpegScte20FromQemExtensionHeader() returned false"), c.scte20);
        EXPECT_TRUE(log.HasPart("GetMpegAtsc53FromQemExtensionHeader() returned false"));
    }

    int x = 0, y = 0;
    OmekMpegExt::DisplayAspect(1920, 1080, 1.0, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(16, 9));
    OmekMpegExt::DisplayAspect(16, 9, 1.0, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(16, 9));
    // 1001 and 750 share no factor, so plain reduction cannot give a small pair. The ratio 1.3346
    // is close to 4/3 and the result is 4:3.
    OmekMpegExt::DisplayAspect(1001, 750, 1.3346, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 3));
    // A zero width and ratio must still give a usable pair, 1:1, rather than a zero or a division
    // by zero.
    OmekMpegExt::DisplayAspect(0, 9, 0.0, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 1));
    EXPECT_EQ(OmekMpegExt::PerformanceLevel(16, 4), 31);
    EXPECT_EQ(OmekMpegExt::PerformanceLevel(16, -2), 8);
    // 40 with no adjustment already comes back as 31, so results stop there; 16 with -2 goes down
    // to 8.
    EXPECT_EQ(OmekMpegExt::PerformanceLevel(40, 0), 31);
}

// Makes a UYVY picture of two bytes per pixel: neutral chroma 128 first, then a luma ramp that
// shifts by four pixels with each n, so successive frames differ. The largest luma is 16 + 127 +
// 63 = 206, which fits the byte without wrapping.
Bytes UyvyFrame(int width, int height, int n)
{
    Bytes f(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
            f[at] = 128;
            f[at + 1] = static_cast<std::uint8_t>(16 + ((x + 4 * n) & 127) + (y & 63));
        }
    return f;
}

TEST(MpegExt, MultiplexWithCaptionsReadByFfprobe)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("captions.ts");
    {
        // The clip lives in a scope of its own so that it is destroyed, and the file finished,
        // before ffprobe opens it.
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 486,
                                        "fps=29.97,mpegac_codec=4,channels=2,mpegav_format=1"));
        std::vector<int> audio(1602 * 2, 0);
        for (int n = 0; n < 12; ++n) {
            const Bytes frame = UyvyFrame(720, 486, n);
            if (n % 2 == 0) {  // odd frames get no header call and so no captions
                const auto header = CaptionHeader(486, 0x94, static_cast<std::uint8_t>(n % 4 == 0 ? 0x20 : 0x2F));
                clip.SetExtensionHeader(header.data(), static_cast<int>(header.size() * 4));
            }
            ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                      static_cast<int>(frame.size())));
            // PutFrame uses up the pending user data. If it stayed, the odd frames would repeat
            // the captions of the frame before and the count at the end would be 12 instead of 6.
            EXPECT_TRUE(clip.PendingUserData().empty());
            ASSERT_TRUE(clip.SaveAudioFrames(0, 1602, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
    }
    const std::string streams =
        Shell("ffprobe -v error -show_entries stream=codec_name,height -of compact '" + path + "'");
    // The source has 486 lines but the coded stream is expected with 480.
    EXPECT_NE(streams.find("codec_name=mpeg2video|height=480"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=mp2"), std::string::npos) << streams;
    const std::string frames = Shell("ffprobe -v error -select_streams v:0 -show_frames -show_entries "
                                   "frame=coded_picture_number:frame_side_data=side_data_type -of compact '" +
                                   path + "'");
    int withCaptions = 0, pictures = 0;
    // Stepping one character past each hit keeps find from returning the same one again. The
    // compact format starts each frame line with "frame|", so the hits are the decoded pictures.
    for (std::size_t at = 0; (at = frames.find("frame|", at)) != std::string::npos; ++at)
        ++pictures;
    for (std::size_t at = 0; (at = frames.find("ATSC A53 Part 4 Closed Captions", at)) != std::string::npos; ++at)
        ++withCaptions;
    EXPECT_EQ(pictures, 12) << frames;
    // Headers were set for n = 0, 2, 4, 6, 8 and 10, which makes six captioned pictures out of
    // twelve.
    EXPECT_EQ(withCaptions, 6) << frames;
}

TEST(MpegExt, TheMpegReaderHandsTheCaptionsBackAsExtensionHeaders)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("captions.mpg");
    // Four different second bytes in rotation let a caption attached to a neighbouring frame show
    // up as a wrong value, for instance when coded order is taken for display order.
    const std::uint8_t second[] = {0x20, 0x2F, 0xAE, 0x2C};
    {
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576, "fps=25,mpegac_codec=12,mpegav_format=3"));
        for (int n = 0; n < 8; ++n) {
            const Bytes frame = UyvyFrame(720, 576, n);
            const auto header = CaptionHeader(576, 0x94, second[n % 4]);
            clip.SetExtensionHeader(header.data(), static_cast<int>(header.size() * 4));
            ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                      static_cast<int>(frame.size())));
        }
    }
    // The result is kept so that the format is removed at the end only if this test registered it;
    // a registration that was there before stays for other tests.
    const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), ""));
        ASSERT_TRUE(clip && clip->OpenSequence(path.c_str(), 0, -1, "", false));
        // 1024 words match the 4096 bytes announced to SetExtensionHeaderBuffer.
        std::vector<std::uint32_t> header(1024);
        int filled = 0;
        std::vector<char> buffer(static_cast<std::size_t>(720 * 576 * 2) + 65536);
        for (int n = 0; n < 8; ++n) {
            int h = 0, hs = 0, d = 0, ds = 0;
            clip->OpenFrame(n);
            // opening a frame forgets the buffer of the previous one
            ASSERT_TRUE(clip->SetExtensionHeaderBuffer(header.data(), 4096, &filled));
            ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
            clip->CloseFrame();
            OmekCdpPacket packet;
            ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet)) << n;
            // CaptionHeader takes no frame number, yet the counter read back has to equal the
            // frame index. This also tells apart frames four apart, which share the same second
            // byte.
            EXPECT_EQ(packet.header.cdp_hdr_sequence_cntr, n);
            ASSERT_EQ(packet.data.cc_count, 2);
            EXPECT_EQ(packet.data.cc_data[0].cc_data_1, 0x94);
            EXPECT_EQ(packet.data.cc_data[0].cc_data_2, second[n % 4]) << n;
            EXPECT_EQ(packet.data.cc_data[1].cc_data_1, 0x80);
        }
    }
    if (registered)
        OmekFormatRegistry::Unregister(OmekMpegFormat());
}

TEST(MpegExt, StreamsAndAudioLimits)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    // Seven seconds of stereo at 48000 samples per second, one int per sample: 672000 values or
    // 2688000 bytes. The shorter calls below use only the front part.
    std::vector<int> audio(48000 * 2 * 7, 0);
    const Bytes frame = UyvyFrame(720, 576, 0);
    {
        // video only
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("v.ts").c_str(), 0, -1, 720, 576, "fps=25,mpegac_codec=12"));
        ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                  static_cast<int>(frame.size())));
        // 1920 samples of two channels at four bytes each are 1920 * 8 bytes. The size is right,
        // so the refusal comes from the missing audio encoder, as the log line confirms.
        EXPECT_FALSE(clip.SaveAudioFrames(0, 1920, 2, 0, audio.data(), 1920 * 8));
        EXPECT_TRUE(log.HasPart("!mpAudioEncoder"));
    }
    const std::string v = Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + dir.File("v.ts") + "'");
    EXPECT_NE(v.find("video"), std::string::npos) << v;
    EXPECT_EQ(v.find("audio"), std::string::npos) << v;
    {
        // audio only; 6 s of audio ahead of no video is fine, more overflows
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("a.ts").c_str(), 0, -1, 720, 576, "fps=25,mpegvc_preset=0,mpegac_codec=4"));
        // With preset 0 there is no video stream and the picture is refused, but the clip stays
        // usable: the audio call after it succeeds.
        EXPECT_FALSE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                   static_cast<int>(frame.size())));
        EXPECT_TRUE(clip.SaveAudioFrames(0, 48000, 2, 0, audio.data(), 48000 * 8));
    }
    const std::string a = Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + dir.File("a.ts") + "'");
    EXPECT_NE(a.find("audio"), std::string::npos) << a;
    EXPECT_EQ(a.find("video"), std::string::npos) << a;
    {
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("ahead.ts").c_str(), 0, -1, 720, 576, "fps=25,mpegac_codec=4"));
        ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                  static_cast<int>(frame.size())));
        log.Clear();
        // One picture has been written, so seven seconds of audio run far ahead of the video and
        // exceed what the buffer takes in.
        EXPECT_FALSE(clip.SaveAudioFrames(0, 48000 * 7, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        EXPECT_TRUE(log.HasPart("Audio buffer overflow!"));
    }
    {
        OmekMpegExt clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("none.ts").c_str(), 0, -1, 720, 576,
                                        "fps=25,mpegvc_preset=0,mpegac_codec=12"));
        log.Clear();
        // CreateSequence accepts settings that select neither stream; the error appears only with
        // the first picture.
        EXPECT_FALSE(clip.PutFrame(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
                                   static_cast<int>(frame.size())));
        EXPECT_TRUE(log.HasPart("!mpMpgEncoder && !mpAudioEncoder: No video and no audio!"));
    }
    OmekMpegExt bits;
    // An unsupported sample size is turned down already when the sequence is created.
    EXPECT_FALSE(bits.CreateSequence(dir.File("b.ts").c_str(), 0, -1, 720, 576, "fps=25,bits=24"));
    EXPECT_TRUE(log.HasPart("Unsupported mAudio.mBits"));
}

}  // namespace
