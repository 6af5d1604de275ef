// Family 0x09 in layout 1 is v210: frames that libavcodec's v210 encoder
// makes from a moving yuv422p10 pattern import to the samples that
// libavcodec's v210 decoder reads back, at libavcodec's line stride.
#include "render/QemRenderImport.h"
#include "render/qemrender.h"

#include "testing/render/PixelReference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// Picture t of a diagonal ramp that moves two samples per frame, with noise,
// over the whole 10-bit range in every plane.
AVFrame* MovingPattern(int width, int height, int t)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV422P10LE;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 32) < 0)
        return nullptr;
    std::mt19937 random(std::uint32_t(t + 7));
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (width + 1) / 2 : width;
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<std::uint16_t*>(f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane]);
            for (int x = 0; x < w; ++x)
                line[x] = std::uint16_t((x * 5 + y * 3 + 2 * t + 341 * plane + random() % 16) % 1024);
        }
    }
    return f;
}

struct Codec {
    explicit Codec(bool encoder, int width, int height)
    {
        const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
        if (!codec)
            return;
        context = avcodec_alloc_context3(codec);
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV422P10LE;
        context->time_base = {1, 25};
        if (avcodec_open2(context, codec, nullptr) < 0)
            avcodec_free_context(&context);
    }
    ~Codec() { avcodec_free_context(&context); }
    AVCodecContext* context = nullptr;
};

TEST(ImportV210, LibavcodecFramesImportToTheDecodedSamples)
{
    struct Size {
        int width, height;
    };
    // libavcodec's decoder cuts a frame into slices of four lines and
    // decodes nothing of a frame below four lines.
    for (const Size s : {Size{1920, 1080}, {720, 6}, {22, 4}, {2, 4}, {48, 5}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        Codec encoder(true, s.width, s.height), decoder(false, s.width, s.height);
        if (!encoder.context || !decoder.context)
            GTEST_SKIP() << "libavcodec without v210";
        // libavcodec's stride: 128 bytes for every 48 pixels begun.
        const int stride = (s.width + 47) / 48 * 128;
        const int frames = s.width == 1920 ? 2 : 4;
        for (int t = 0; t < frames; ++t) {
            AVFrame* picture = MovingPattern(s.width, s.height, t);
            ASSERT_NE(picture, nullptr);
            AVPacket* packet = av_packet_alloc();
            ASSERT_EQ(avcodec_send_frame(encoder.context, picture), 0);
            ASSERT_EQ(avcodec_receive_packet(encoder.context, packet), 0);
            ASSERT_EQ(packet->size, stride * s.height);
            AVFrame* decoded = av_frame_alloc();
            ASSERT_EQ(avcodec_send_packet(decoder.context, packet), 0);
            ASSERT_EQ(avcodec_receive_frame(decoder.context, decoded), 0);

            // Stored values, chroma repeated on the odd pixel, no matrix.
            std::vector<float> out(std::size_t(s.width) * s.height * 4);
            ASSERT_EQ(qemrender_import_dispatch(packet->data, out.data(), s.width, s.height, 0, s.height, stride, 0x0901,
                                                0x200, kIdentity),
                      1);
            for (int y = 0; y < s.height; ++y) {
                auto plane = [&](int p) {
                    return reinterpret_cast<const std::uint16_t*>(decoded->data[p] +
                                                                  std::ptrdiff_t(y) * decoded->linesize[p]);
                };
                for (int x = 0; x < s.width; ++x) {
                    const float* px = out.data() + (std::size_t(y) * s.width + x) * 4;
                    const float want[4] = {float(plane(1)[x / 2]) * (1.0f / 1023), float(plane(0)[x]) * (1.0f / 1023),
                                           float(plane(2)[x / 2]) * (1.0f / 1023), 1.0f};
                    ASSERT_EQ(std::memcmp(px, want, sizeof want), 0)
                        << "frame " << t << " line " << y << " pixel " << x << ": " << px[1] * 1023 << " "
                        << want[1] * 1023;
                }
            }
            // With the 8-tap chroma and the BT.709 matrix, the model's floats.
            if (t == 0) {
                const float* matrix = qemrender_get_colormatrix(3, 1);
                std::vector<float> model(out.size());
                qemrendertest::ReferenceImport(packet->data, model.data(), s.width, s.height, 0, s.height, stride,
                                               0x0901, 0, matrix);
                ASSERT_EQ(qemrender_import_dispatch(packet->data, out.data(), s.width, s.height, 0, s.height, stride,
                                                    0x0901, 0, matrix),
                          1);
                EXPECT_EQ(std::memcmp(out.data(), model.data(), out.size() * 4), 0);
            }
            av_frame_free(&decoded);
            av_packet_free(&packet);
            av_frame_free(&picture);
        }
    }
}

}  // namespace
