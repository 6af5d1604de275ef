// AVC-Intra frame sizes: the table against x264's AVC-Intra encodes, whose
// frames carry the 512-byte parameter-set header in front.
#include "omek/codec/AvcIntraFrameSize.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <string>

namespace {

using avcintra::GetCompressedFrameSize;

// Bytes of each of two frames x264 codes for the class, raster and rate.
int X264FrameBytes(int avcClass, int width, int height, AVRational rate, bool interlaced)
{
    // Without libx264 in the libavcodec build the result is -1, which fails the caller's check for
    // a positive size.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return -1;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = avcClass == 50 ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV422P10;
    // The time base is the inverse of the rate, 1001/30000 for 29.97, so a pts step of 1 is one
    // frame.
    c->time_base = AVRational{rate.den, rate.num};
    c->framerate = rate;
    c->thread_count = 2;
    if (interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    // The class is a private x264 option and must be set before avcodec_open2, which creates the
    // encoder from it.
    av_opt_set_int(c->priv_data, "avcintra-class", avcClass, 0);
    int bytes = -1;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        AVFrame* f = av_frame_alloc();
        f->width = width;
        f->height = height;
        f->format = c->pix_fmt;
        av_frame_get_buffer(f, 0);
        AVPacket* p = av_packet_alloc();
        int total = 0, frames = 0;
        // Rounds 0 and 1 send a picture; round 2 sends null, which makes the encoder give out the
        // frames it still holds.
        for (int n = 0; n <= 2; ++n) {
            if (n < 2) {
                // The encoder may keep a reference to the buffer from the round before, so the
                // frame is made writable before it is filled again.
                av_frame_make_writable(f);
                for (int plane = 0; plane < 3; ++plane)
                    for (int y = 0; y < (plane && avcClass == 50 ? height / 2 : height); ++y) {
                        auto* row = reinterpret_cast<std::uint16_t*>(f->data[plane] + y * f->linesize[plane]);
                        // linesize is in bytes, so half of it counts the 16-bit samples, padding
                        // included. Luma stays within 64 to 863: x = 10, y = 20, n = 1 gives 64 +
                        // 170 = 234. Chroma is a neutral 512.
                        for (int x = 0; x < f->linesize[plane] / 2; ++x)
                            row[x] = static_cast<std::uint16_t>(plane ? 512 : 64 + (x * 3 + y * 5 + n * 40) % 800);
                    }
                f->pts = n;
                avcodec_send_frame(c, f);
            } else {
                avcodec_send_frame(c, nullptr);
            }
            while (avcodec_receive_packet(c, p) == 0) {
                total += p->size;
                ++frames;
                av_packet_unref(p);
            }
        }
        // The mean is the size of each frame because the class fixes the frame size. Any packet
        // count other than two is reported as a failure.
        bytes = frames == 2 ? total / 2 : -1;
        av_packet_free(&p);
        av_frame_free(&f);
    }
    avcodec_free_context(&c);
    return bytes;
}

TEST(AvcIntraFrameSize, TableCasesAndRates)
{
    EXPECT_EQ(GetCompressedFrameSize(143, 1080, 29.97), 472064);
    EXPECT_EQ(GetCompressedFrameSize(143, 720, 25.0), 284160);
    EXPECT_EQ(GetCompressedFrameSize(142, 1080, 24.0), 0);  // exact 24 is in no family
    EXPECT_EQ(GetCompressedFrameSize(142, 1080, 23.976), 232448);
    EXPECT_EQ(GetCompressedFrameSize(168, 1080, 50.0), 1143808);
    EXPECT_EQ(GetCompressedFrameSize(168, 720, 59.94), 476160);
    EXPECT_EQ(GetCompressedFrameSize(142, 720, 50.0), 140288);
    // An unknown pixel type gives 0, as does a rate outside the table such as an exact 30, so
    // callers can take 0 as "no such format".
    EXPECT_EQ(GetCompressedFrameSize(3, 1080, 25.0), 0);
    EXPECT_EQ(GetCompressedFrameSize(143, 1080, 30.0), 0);
}

TEST(AvcIntraFrameSize, TableMatchesX264Encodes)
{
    // The rasters are the coded ones, hence 1440 and 960 wide for class 50. x264 gets the exact
    // fraction, the table lookup the rounded decimal.
    struct Case {
        int pixelType, avcClass, width, height;
        AVRational rate;
        double rateValue;
        bool interlaced;
    } cases[] = {
        {142, 50, 1440, 1080, {30000, 1001}, 29.97, true},
        {142, 50, 960, 720, {50, 1}, 50.0, false},
        {143, 100, 1920, 1080, {25, 1}, 25.0, true},
        {143, 100, 1280, 720, {60000, 1001}, 59.94, false},
        {168, 200, 1920, 1080, {30000, 1001}, 29.97, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.avcClass) + " " + std::to_string(c.height) + " lines at " +
                     std::to_string(c.rateValue));
        const int bytes = X264FrameBytes(c.avcClass, c.width, c.height, c.rate, c.interlaced);
        ASSERT_GT(bytes, 0);
        // For class 50 at 720p50 the table gives 140288, so x264's frame must be 140800 bytes with
        // its header.
        EXPECT_EQ(bytes, GetCompressedFrameSize(c.pixelType, c.height, c.rateValue) + 512);
    }
}

}  // namespace
