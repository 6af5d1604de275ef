// The user-data ring of EncoderFFmuxer while the encoder holds every block:
// this executable links with mpegOutVideoPutFrame wrapped, so the encoder
// keeps each picture's user data and releases it only when the test says.
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/MediaMuxer.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<mpeg_user_data*> gHeld;  // the user data handed to the encoder, in order

}  // namespace

// Takes the picture without coding it and holds its user data.
extern "C" int __wrap_mpegOutVideoPutFrame(mpegvenc_tt*, const std::uint8_t*, int, int, int, std::uint32_t,
                                           std::uint32_t optionFlags, void** extInfo)
{
    if ((optionFlags & MPEG_PUT_USER_DATA) && extInfo && extInfo[0])
        gHeld.push_back(static_cast<mpeg_user_data*>(extInfo[0]));
    return 0;
}

namespace {

const int kW = 352, kH = 288;
const std::string kSource = "vrel/omek/mc_mpeg_codecs: ";

std::vector<std::uint8_t> Block(int n, std::size_t size)
{
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(n * 7 + i);
    return b;
}

TEST(McMpegUserDataRing, SeventeenthBlockWhileTheEncoderHoldsTheOthers)
{
    qemtest::TempDir dir;
    avstreamcodec::MediaMuxer muxer;
    ASSERT_TRUE(muxer.Init(dir.File("ring.mpg").c_str(), avstreamcodec::MediaMuxer::MUX_MPEG, 0));
    const int video = muxer.AddMpeg2VideoStream(kW, kH, 25.0, 4000, 4, 3);
    ASSERT_GE(video, 0);
    mcmpeg::EncoderFFmuxer encoder;
    ASSERT_TRUE(encoder.Init(kW, kH, 25.0, 4000, 10, true, true, 0, video, 0, &muxer, false));
    const std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 2, 0x80);
    gHeld.clear();

    // 16 blocks fill the ring; each entry holds its own copy.
    std::vector<std::vector<std::uint8_t>> blocks;
    for (int n = 0; n < 16; ++n) {
        blocks.push_back(Block(n, 8 + n));
        ASSERT_TRUE(encoder.PutFrame(picture.data(), blocks[n].data(), static_cast<int>(blocks[n].size()))) << n;
    }
    ASSERT_EQ(gHeld.size(), 16u);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(gHeld[n]->length, blocks[n].size()) << n;
        EXPECT_EQ(gHeld[n]->flags & MPEG_UD_TAKEN, 0u) << n;
        EXPECT_EQ(std::memcmp(gHeld[n]->udata, blocks[n].data(), blocks[n].size()), 0) << n;
    }

    // The 17th is refused and never reaches the encoder.
    QemLog::Capture log;
    const auto seventeenth = Block(16, 40);
    EXPECT_FALSE(encoder.PutFrame(picture.data(), seventeenth.data(), static_cast<int>(seventeenth.size())));
    EXPECT_TRUE(log.Has(kSource + "mcmpeg::EncoderFFmuxer::PutFrame - user_data buffer overflow!"));
    EXPECT_EQ(gHeld.size(), 16u);
    // A picture without user data needs no entry.
    EXPECT_TRUE(encoder.PutFrame(picture.data(), nullptr, 0));

    // The encoder releases the first entry: the block takes it, in a larger
    // buffer; the second entry is still held.
    gHeld[0]->flags |= MPEG_UD_TAKEN;
    EXPECT_TRUE(encoder.PutFrame(picture.data(), seventeenth.data(), static_cast<int>(seventeenth.size())));
    ASSERT_EQ(gHeld.size(), 17u);
    EXPECT_EQ(gHeld[16], gHeld[0]);
    EXPECT_EQ(gHeld[16]->length, seventeenth.size());
    EXPECT_EQ(gHeld[16]->flags & MPEG_UD_TAKEN, 0u);
    EXPECT_EQ(std::memcmp(gHeld[16]->udata, seventeenth.data(), seventeenth.size()), 0);
    EXPECT_FALSE(encoder.PutFrame(picture.data(), blocks[0].data(), static_cast<int>(blocks[0].size())));
    EXPECT_EQ(gHeld.size(), 17u);
    // The blocks still held are untouched.
    for (int n = 1; n < 16; ++n)
        EXPECT_EQ(std::memcmp(gHeld[n]->udata, blocks[n].data(), blocks[n].size()), 0) << n;
}

}  // namespace
