// Family 0x09, layout 1 is v210: what the export writes, libavcodec's v210
// decoder reads back as the samples the export quantised, and libavcodec's
// v210 encoder fed those samples writes the same bytes.
#include "render/QemRenderExport.h"

#include "testing/render/ExportReference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The dispatcher takes a matrix argument in each call; with flags 0x200 this one is not applied.
const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// v210 rows are padded to whole 128-byte blocks of 48 pixels.
int V210Stride(int width)
{
    // Rounds up, so a partial block takes a full 128 bytes: 1920 pixels fill 40 blocks (5120
    // bytes), 1280 need 27 (3456) and 52 need 2 (256).
    return (width + 47) / 48 * 128;
}

struct Image {
    int width, height;
    std::vector<float> src;     // Cb, Y, Cr, A per pixel
    std::vector<std::uint8_t> bytes;  // v210 rows as the export writes them
};

// Random YCbCr 4:2:2 samples exported straight (flags 0x200: no callback,
// no matrix) into zeroed rows of the v210 stride: some outside [0, 1], or
// all inside the codes 4 to 1019 that a v210 encoder stores.
Image Export(int width, int height, bool legal)
{
    Image image{width, height, std::vector<float>(std::size_t(width) * height * 4), {}};
    // Seeding with the width makes every run produce the same samples, so a failure repeats.
    std::mt19937 random{unsigned(width)};
    // The legal bounds are codes over the 10-bit full scale of 1023. A sample outside them would
    // be stored differently by the encoder and break the byte comparison.
    std::uniform_real_distribution<float> value(legal ? 4.0f / 1023 : -0.02f, legal ? 1019.0f / 1023 : 1.02f);
    for (float& f : image.src)
        f = !legal && random() % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : value(random);
    // Bytes the export leaves unwritten at the end of a row stay 0; the encoder test compares
    // whole rows, padding included.
    image.bytes.assign(std::size_t(V210Stride(width)) * height, 0);
    EXPECT_EQ(qemrender_export_dispatch(image.src.data(), image.bytes.data(), width, height, 0, height,
                                        V210Stride(width), 0x0901, 0x200, kIdentity),
              1);
    return image;
}

// The expected code comes from the reference model, not from unpacking the exported bytes. Slots
// follow the order of src, so luma is slot 1: at width 52, pixel (2, 1) starts at float (52 + 2) *
// 4 = 216.
std::uint16_t Sample(const Image& image, int x, int y, int slot)
{
    return std::uint16_t(qemrendertest::ExportSample(0x09, image.src[(std::size_t(y) * image.width + x) * 4 + slot]));
}

// Returns null if the codec is absent or does not open; otherwise the caller owns the context and
// frees it.
AVCodecContext* Open(bool encoder, int width, int height)
{
    const AVCodec* codec =
        encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV422P10;
    // Encoders need a time base to open; the rate itself has no effect on the stored samples.
    context->time_base = {1, 25};
    // Freeing also sets the pointer to null, so the return below reports the failure.
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

TEST(ExportV210, LibavcodecDecodesOurSamples)
{
    // 1920 ends on a block boundary, while 1280 and 52 end inside a block, with 32 and 4 pixels in
    // the last one.
    for (int width : {1920, 1280, 52}) {
        // The decoder splits the rows into slices of at least four.
        const int height = 8;
        const Image image = Export(width, height, false);
        AVCodecContext* decoder = Open(false, width, height);
        ASSERT_NE(decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        // The packet allocation adds the zeroed padding that libavcodec requires after its input,
        // which the vector lacks.
        ASSERT_EQ(av_new_packet(packet, int(image.bytes.size())), 0);
        std::memcpy(packet->data, image.bytes.data(), image.bytes.size());
        ASSERT_EQ(avcodec_send_packet(decoder, packet), 0);
        AVFrame* frame = av_frame_alloc();
        ASSERT_EQ(avcodec_receive_frame(decoder, frame), 0);
        ASSERT_EQ(frame->format, AV_PIX_FMT_YUV422P10);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // linesize counts bytes, so the row offset is added before the cast to 16-bit
                // samples.
                auto plane = [&](int p, int column) {
                    return reinterpret_cast<const std::uint16_t*>(frame->data[p] + y * frame->linesize[p])[column];
                };
                ASSERT_EQ(plane(0, x), Sample(image, x, y, 1)) << "Y at " << x << "," << y << " width " << width;
                // Every pixel has its own luma, but a pair shares one Cb and one Cr, taken from
                // its even pixel: pixels 4 and 5 both use chroma column 2.
                if (x % 2 == 0) {
                    ASSERT_EQ(plane(1, x / 2), Sample(image, x, y, 0)) << "Cb at " << x << " width " << width;
                    ASSERT_EQ(plane(2, x / 2), Sample(image, x, y, 2)) << "Cr at " << x << " width " << width;
                }
            }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
}

TEST(ExportV210, LibavcodecEncoderWritesOurBytes)
{
    for (int width : {1920, 1280, 52}) {
        const int height = 4;
        const Image image = Export(width, height, true);
        AVCodecContext* encoder = Open(true, width, height);
        ASSERT_NE(encoder, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV422P10;
        frame->width = width;
        frame->height = height;
        // Format and dimensions must be set first, since the plane sizes are computed from them.
        ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto plane = [&](int p, int column) -> std::uint16_t& {
                    return reinterpret_cast<std::uint16_t*>(frame->data[p] + y * frame->linesize[p])[column];
                };
                plane(0, x) = Sample(image, x, y, 1);
                if (x % 2 == 0) {
                    plane(1, x / 2) = Sample(image, x, y, 0);
                    plane(2, x / 2) = Sample(image, x, y, 2);
                }
            }
        ASSERT_EQ(avcodec_send_frame(encoder, frame), 0);
        AVPacket* packet = av_packet_alloc();
        ASSERT_EQ(avcodec_receive_packet(encoder, packet), 0);
        // Equal sizes show that both sides use the same stride: at width 52, four rows of 256
        // bytes make 1024.
        ASSERT_EQ(std::size_t(packet->size), image.bytes.size()) << width;
        EXPECT_EQ(std::vector<std::uint8_t>(packet->data, packet->data + packet->size), image.bytes) << width;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
    }
}

}  // namespace
