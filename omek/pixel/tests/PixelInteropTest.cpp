// The stored layouts against FFmpeg: v210 written by libavcodec's encoder is
// imported sample for sample and our v210 decodes in libavcodec to the
// samples of our 16-bit stage; the layouts that libavutil describes (RGB48,
// RGBA64, GRAY16, X2RGB10, GBRP16 in both byte orders) are written and read
// through its pixel descriptors; and UYVY and planar float frames import
// within a small tolerance of libswscale's conversion.

#include "omek/pixel/OmekRgbConvert.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "omek/pixel/OmekYuvaConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace P = OmekPixelConvert;
using Bytes = std::vector<char>;

// Seeded random samples travel along two paths, one through our converters and one through FFmpeg,
// and the results are compared sample by sample, mostly in the 16-bit R, G, B, A image of eight
// bytes per pixel that our imports fill. Stored layouts must match exactly; the two libswscale
// comparisons alone allow a tolerance, because there the arithmetic differs and not just the
// packing. Frames and codec contexts sit in unique_ptrs whose deleters call FFmpeg's free
// functions, whereas packets are freed by hand. The helpers that create frames and codecs return
// null on failure, so their result has to be checked before use.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame NewFrame(AVPixelFormat format, int width, int height)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set before this call, which derives the planes from them. The
    // alignment of 64 can make linesize larger than the row's samples, so rows have to be
    // addressed through linesize and never through the width.
    if (av_frame_get_buffer(frame.get(), 64) < 0)
        return nullptr;
    // libavutil's line writer ORs components into place.
    for (int plane = 0; plane < 4 && frame->buf[plane]; ++plane)
        std::memset(frame->buf[plane]->data, 0, frame->buf[plane]->size);
    return frame;
}

struct CodecDeleter {
    // avcodec_free_context takes the address of the pointer and nulls it; here that is the
    // deleter's own copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

std::unique_ptr<AVCodecContext, CodecDeleter> OpenV210(bool encoder, int width, int height)
{
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
    // Null when this libavcodec was built without the codec.
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
    // Size and pixel format have to be in place before avcodec_open2, which checks them when it
    // opens the encoder.
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // The encoder needs a valid time base to open; its value does not affect the samples.
    c->time_base = AVRational{1, 25};
    // With frame threading a codec may hold frames back. One thread lets the tests send once and
    // receive once.
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return nullptr;
    return c;
}

int V210Pitch(int width)
{
    // v210 packs 6 pixels into 16 bytes and pads rows to 128 bytes, which is 48 pixels. Width 1920
    // gives 40 x 128 = 5120, 1280 gives 27 x 128 = 3456, and 22 still takes a full 128.
    return (width + 47) / 48 * 128;
}

std::uint16_t Sample(const AVFrame* f, int plane, int x, int y)
{
    std::uint16_t v;
    // x counts samples of two bytes. memcpy reads them without alignment demands and in host byte
    // order, which suits the little-endian frame format on a little-endian host.
    std::memcpy(&v, f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane] + 2 * x, 2);
    return v;
}

// The samples of a 4:2:2 10-bit frame as 16-bit big-endian Cb Y' Cr Y' rows
// (value << 6).
Bytes SixteenBitRows(const AVFrame* f)
{
    // Two pixels share one Cb and one Cr, so a pair takes four 16-bit values, or four bytes per
    // pixel.
    Bytes rows(4 * static_cast<std::size_t>(f->width) * f->height);
    char* p = rows.data();
    for (int y = 0; y < f->height; ++y)
        for (int j = 0; j < f->width / 2; ++j)
            for (const auto& [plane, x] : {std::pair{1, j}, {0, 2 * j}, {2, j}, {0, 2 * j + 1}}) {
                // The ten bits move to the top of the word: 1019 becomes 0xFEC0 and is stored as
                // FE, then C0.
                const int v = Sample(f, plane, x, y) << 6;
                *p++ = static_cast<char>(v >> 8);
                *p++ = static_cast<char>(v);
            }
    return rows;
}

TEST(PixelInterop, V210OfLibavcodecImportsSampleForSample)
{
    // 1920 fills its 48-pixel blocks exactly. 1280 and 22 end inside a block and also inside a
    // 6-pixel group, so the partial tail is tested too.
    for (int width : {1920, 1280, 22}) {
        SCOPED_TRACE(width);
        const int height = 4;
        auto encoder = OpenV210(true, width, height);
        ASSERT_TRUE(encoder);
        Frame frame = NewFrame(AV_PIX_FMT_YUV422P10LE, width, height);
        ASSERT_TRUE(frame);
        // Seeding with the width makes a failure repeatable.
        std::mt19937 random(width);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < (plane ? width / 2 : width); ++x) {
                    const std::uint16_t v = static_cast<std::uint16_t>(4 + random() % 1016); // v210 keeps 4..1019
                    std::memcpy(frame->data[plane] + y * frame->linesize[plane] + 2 * x, &v, 2);
                }
        AVPacket* packet = av_packet_alloc();
        ASSERT_EQ(avcodec_send_frame(encoder.get(), frame.get()), 0);
        ASSERT_EQ(avcodec_receive_packet(encoder.get(), packet), 0);
        const int pitch = V210Pitch(width);
        // Confirms that V210Pitch agrees with the encoder's own row size, which the import below
        // relies on.
        ASSERT_EQ(packet->size, pitch * height);

        Bytes image(8 * static_cast<std::size_t>(width) * height), expected(image.size());
        ASSERT_TRUE(P::ImportDpxYuv10Le(image.data(), image.size(), reinterpret_cast<const char*>(packet->data),
                                        packet->size, pitch, width, height, false, 709, 2));
        const Bytes rows = SixteenBitRows(frame.get());
        // The same samples go in a second time, without v210 packing. Both imports get the same
        // trailing arguments, so a difference points at the unpacking and not at the colour
        // settings.
        ASSERT_TRUE(P::ImportYuv16Be(expected.data(), expected.size(), rows.data(), rows.size(), 4 * width, width,
                                     height, false, 709, 2));
        EXPECT_EQ(image, expected);
        av_packet_free(&packet);
    }
}

TEST(PixelInterop, OurV210DecodesInLibavcodec)
{
    for (int width : {1920, 1280, 22}) {
        SCOPED_TRACE(width);
        const int height = 4, pitch = V210Pitch(width); // libavcodec decodes v210 in slices of 4 rows
        Bytes image(8 * static_cast<std::size_t>(width) * height);
        std::mt19937 random(width + 1);
        for (char& c : image)
            c = static_cast<char>(random());
        AVPacket* packet = av_packet_alloc();
        ASSERT_EQ(av_new_packet(packet, pitch * height), 0);
        // Export need not fill a row up to its pitch: 22 pixels use 64 of the 128 bytes. Clearing
        // the packet first gives the decoder defined bytes in the rest.
        std::memset(packet->data, 0, static_cast<std::size_t>(packet->size));
        int written = 0;
        ASSERT_TRUE(P::ExportDpxYuv10Le(reinterpret_cast<char*>(packet->data), &written, packet->size, pitch,
                                        image.data(), image.size(), width, height, false, 709, 2));
        auto decoder = OpenV210(false, width, height);
        ASSERT_TRUE(decoder);
        Frame frame(av_frame_alloc());
        ASSERT_EQ(avcodec_send_packet(decoder.get(), packet), 0);
        ASSERT_EQ(avcodec_receive_frame(decoder.get(), frame.get()), 0);
        // The plane and sample reads below hold for this format only.
        ASSERT_EQ(frame->format, AV_PIX_FMT_YUV422P10LE);

        // The 16-bit stage of v210 export, row by row.
        Bytes stage(4 * static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            // One row per call, height 1, so the stage buffer holds a single row and is
            // overwritten for the next.
            ASSERT_TRUE(OmekCsc::ExportYuv16Be(stage.data(), &written, stage.size(), 4 * width,
                                               &image[8 * static_cast<std::size_t>(width) * y], 8 * width, width, 1,
                                               false, 709, 2));
            // Reads the k-th big-endian value of the row and keeps its upper ten bits. The low six
            // are dropped without rounding: 0x403F gives 256, although 257 would be nearer.
            auto at = [&](int k) {
                return (static_cast<unsigned char>(stage[2 * k]) << 8 | static_cast<unsigned char>(stage[2 * k + 1])) >>
                       6;
            };
            // Four stage values make one pixel pair in the order Cb, Y', Cr, Y'. For j = 1 they
            // are at(4) to at(7), compared with Cb 1, luma 2, Cr 1 and luma 3.
            for (int j = 0; j < width / 2; ++j) {
                ASSERT_EQ(Sample(frame.get(), 1, j, y), at(4 * j)) << j;
                ASSERT_EQ(Sample(frame.get(), 0, 2 * j, y), at(4 * j + 1)) << j;
                ASSERT_EQ(Sample(frame.get(), 2, j, y), at(4 * j + 2)) << j;
                ASSERT_EQ(Sample(frame.get(), 0, 2 * j + 1, y), at(4 * j + 3)) << j;
            }
        }
        av_packet_free(&packet);
    }
}

// A layout libavutil describes: its pixel format, our import and export, the
// bits per component, and whether it has alpha.
struct Described {
    AVPixelFormat format;
    // Arguments are destination and size, source and size, source pitch, width, height and a flag
    // that the tests pass as false.
    std::function<bool(char*, int, const char*, int, int, int, int, bool)> import;
    // Left empty for layouts that are tested on import only; the test then stops after the import
    // check.
    std::function<bool(char*, int*, int, int, const char*, int, int, int, bool)> exportRows;
    int bits;
    // mono means one stored component that import repeats in red, green and blue. Without alpha,
    // import has to fill in 65535.
    bool alpha, mono;
};

TEST(PixelInterop, DescribedLayoutsMatchTheirDescriptors)
{
    const std::vector<Described> layouts = {
        {AV_PIX_FMT_RGB48LE, P::ImportRgb16, P::ExportRgb16, 16, false, false},
        {AV_PIX_FMT_RGB48BE, P::ImportRgb16Swap, P::ExportRgb16Swap, 16, false, false},
        {AV_PIX_FMT_RGBA64LE, P::ImportRgba16, P::ExportRgba16, 16, true, false},
        {AV_PIX_FMT_RGBA64BE, P::ImportRgba16Swap, P::ExportRgba16Swap, 16, true, false},
        {AV_PIX_FMT_GRAY16LE, P::ImportMono16, nullptr, 16, false, true},
        {AV_PIX_FMT_GRAY16BE, P::ImportMono16Swap, nullptr, 16, false, true},
        {AV_PIX_FMT_X2RGB10BE, P::ImportDpxRgb10Be, nullptr, 10, false, false},
    };
    // The odd width leaves padding in the rows: 37 RGB48 pixels take 222 bytes, which is no
    // multiple of 64. An import that ignored the pitch would go wrong from the second row on.
    const int width = 37, height = 3;
    for (const Described& d : layouts) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(d.format);
        SCOPED_TRACE(desc->name);
        Frame frame = NewFrame(d.format, width, height);
        ASSERT_TRUE(frame);
        // Components in the descriptor's order are R, G, B, A (Y for grey).
        std::mt19937 random(static_cast<unsigned>(d.format));
        const int components = d.mono ? 1 : d.alpha ? 4 : 3;
        std::vector<std::uint16_t> values(static_cast<std::size_t>(components) * width * height);
        // Keeps each value within the component's depth, 0 to 1023 for the 10-bit layout.
        for (auto& v : values)
            v = static_cast<std::uint16_t>(random() & ((1u << d.bits) - 1));
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < components; ++c) {
                std::vector<std::uint16_t> line(width);
                for (int x = 0; x < width; ++x)
                    line[x] = values[(static_cast<std::size_t>(y) * width + x) * components + c];
                // libavutil places one component of one row according to its descriptor, so the
                // test holds no packing code of its own. The final 2 is the element size of line
                // in bytes.
                av_write_image_line2(line.data(), frame->data, frame->linesize, desc, 0, y, c, width, 2);
            }
        Bytes image(8 * static_cast<std::size_t>(width) * height);
        const int pitch = frame->linesize[0];
        ASSERT_TRUE(d.import(image.data(), image.size(), reinterpret_cast<const char*>(frame->data[0]), pitch * height,
                             pitch, width, height, false));
        for (int i = 0; i < width * height; ++i)
            for (int k = 0; k < 4; ++k) {
                std::uint16_t got;
                std::memcpy(&got, &image[8 * i + 2 * k], 2);
                const int c = d.mono ? 0 : k;
                // Narrow components are shifted up and not stretched to the full range: 1023 in
                // ten bits becomes 65472, not 65535.
                const int want =
                    k == 3 && !d.alpha ? 65535 : values[static_cast<std::size_t>(i) * components + c] << (16 - d.bits);
                ASSERT_EQ(got, want) << "pixel " << i << " component " << k;
            }
        if (!d.exportRows)
            continue;
        // A fresh zeroed frame, so the samples read back can only come from our export.
        Frame back = NewFrame(d.format, width, height);
        int written = 0;
        ASSERT_TRUE(d.exportRows(reinterpret_cast<char*>(back->data[0]), &written, back->linesize[0] * height,
                                 back->linesize[0], image.data(), image.size(), width, height, false));
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < components; ++c) {
                std::vector<std::uint16_t> line(width);
                // The 0 before the element size turns palette lookup off; the components come back
                // as plain values.
                av_read_image_line2(line.data(), const_cast<const std::uint8_t**>(back->data), back->linesize, desc, 0,
                                    y, c, width, 0, 2);
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(line[x], values[(static_cast<std::size_t>(y) * width + x) * components + c]);
            }
    }
}

TEST(PixelInterop, PlanarSixteenBitAsGbrp16)
{
    // libavutil's GBRP16LE keeps G, B and R planes; ours R, G and B blocks
    // one after the other.
    const int width = 9, height = 2;
    Frame frame = NewFrame(AV_PIX_FMT_GBRP16LE, width, height);
    ASSERT_TRUE(frame);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AV_PIX_FMT_GBRP16LE);
    std::mt19937 random(7);
    // 2 x 9 + 6 = 24 bytes per row of one colour. The import is given 3 x 24 = 72 as its pitch,
    // covering one row of all three blocks.
    const int block = 2 * width + 6; // block pitch with padding, a multiple of 3 overall
    Bytes planar(3 * static_cast<std::size_t>(block) * height);
    // Starting at 65535 leaves the right expectation in the alpha components, which the loop does
    // not write.
    std::vector<std::uint16_t> want(4 * static_cast<std::size_t>(width) * height, 65535);
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < 3; ++k) { // R, G, B
            std::vector<std::uint16_t> line(width);
            for (int x = 0; x < width; ++x) {
                line[x] = static_cast<std::uint16_t>(random());
                want[4 * (static_cast<std::size_t>(y) * width + x) + k] = line[x];
            }
            // Descriptor component order of GBRP is R, G, B (planes 2, 0, 1).
            av_write_image_line2(line.data(), frame->data, frame->linesize, desc, 0, y, k, width, 2);
            const int plane = k == 0 ? 2 : k == 1 ? 0 : 1;
            // Picks up what libavutil wrote and puts it where our layout expects it. For blue (k =
            // 2) in row 1 the offset is 2 x 24 x 2 + 24 = 120. Only 18 bytes are copied, so the 6
            // bytes of padding stay zero.
            std::memcpy(&planar[static_cast<std::size_t>(k) * block * height + static_cast<std::size_t>(y) * block],
                        frame->data[plane] + y * frame->linesize[plane], 2 * static_cast<std::size_t>(width));
        }
    Bytes image(8 * static_cast<std::size_t>(width) * height);
    ASSERT_TRUE(P::ImportRgb16Planar(image.data(), image.size(), planar.data(), planar.size(), 3 * block, width, height,
                                     false));
    std::vector<std::uint16_t> got(want.size());
    std::memcpy(got.data(), image.data(), image.size());
    EXPECT_EQ(got, want);
}

// The largest difference between our import and libswscale's conversion of
// the same frame to RGBA64 (601 limited range for Y'CbCr, full for RGB).
int SwscaleDifference(AVPixelFormat format, const AVFrame* source, const Bytes& ours, bool yuv)
{
    // Source and output have the same size, so nothing is scaled and the conversion itself is what
    // gets compared.
    SwsContext* sws =
        sws_getContext(source->width, source->height, format, source->width, source->height, AV_PIX_FMT_RGBA64LE,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    // -1 cannot be mistaken for a difference, since those are never negative. Callers have to test
    // for it, because it would pass an upper bound.
    if (!sws)
        return -1;
    if (yuv) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // The 0 after the first table marks limited-range input and the 1 after the second
        // full-range output. Brightness is neutral at 0, contrast and saturation at 1 << 16, which
        // stands for 1.0.
        sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    Frame out = NewFrame(AV_PIX_FMT_RGBA64LE, source->width, source->height);
    sws_scale(sws, source->data, source->linesize, 0, source->height, out->data, out->linesize);
    sws_freeContext(sws);
    int worst = 0;
    for (int y = 0; y < source->height; ++y)
        for (int x = 0; x < source->width; ++x)
            for (int k = 0; k < 3; ++k) {
                std::uint16_t theirs, mine;
                std::memcpy(&theirs, out->data[0] + y * out->linesize[0] + 8 * x + 2 * k, 2);
                std::memcpy(&mine, &ours[8 * (static_cast<std::size_t>(y) * source->width + x) + 2 * k], 2);
                // Alpha is left out; the result is the worst of the three colour components over
                // the whole frame.
                worst = std::max(worst, std::abs(theirs - mine));
            }
    return worst;
}

TEST(PixelInterop, ImportsAgreeWithSwscale)
{
    const int width = 64, height = 8;
    std::mt19937 random(9);
    // UYVY with flat chroma per pair (swscale interpolates chroma, we do not).
    Frame uyvy = NewFrame(AV_PIX_FMT_UYVY422, width, height);
    // Even bytes are chroma and odd bytes luma. Chroma stays at the neutral 128 over the whole
    // frame, so interpolating it changes nothing, and luma covers 16 to 235, the limited range.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 2 * width; ++i)
            uyvy->data[0][y * uyvy->linesize[0] + i] = static_cast<std::uint8_t>(i % 2 ? 16 + random() % 220 : 128);
    Bytes image(8 * static_cast<std::size_t>(width) * height);
    // 601 has to match the coefficients chosen in SwscaleDifference, or the two conversions would
    // differ by design.
    ASSERT_TRUE(P::ImportYuv8(image.data(), image.size(), reinterpret_cast<const char*>(uyvy->data[0]),
                              uyvy->linesize[0] * height, uyvy->linesize[0], width, height, false, 601, 2));
    const int yuvDifference = SwscaleDifference(AV_PIX_FMT_UYVY422, uyvy.get(), image, true);
    // Catches the -1 of a conversion that could not be set up.
    EXPECT_GE(yuvDifference, 0);
    EXPECT_LE(yuvDifference, 300); // below 1/200 of the range

    // Planar float R, G, B through our packed float import.
    Frame planar = NewFrame(AV_PIX_FMT_GBRPF32LE, width, height);
    std::vector<float> packed(3 * static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                // The same float goes to both layouts: interleaved R, G, B for our import, and
                // planes in the order G, B, R for libswscale.
                const float f = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
                packed[3 * (static_cast<std::size_t>(y) * width + x) + k] = f;
                const int plane = k == 0 ? 2 : k == 1 ? 0 : 1;
                std::memcpy(planar->data[plane] + y * planar->linesize[plane] + 4 * x, &f, 4);
            }
    // Three floats make 12 bytes per pixel, and the rows have no padding.
    ASSERT_TRUE(P::ImportRgb32f(image.data(), image.size(), reinterpret_cast<const char*>(packed.data()),
                                12 * width * height, 12 * width, width, height, false));
    const int floatDifference = SwscaleDifference(AV_PIX_FMT_GBRPF32LE, planar.get(), image, false);
    // Ours is the rounded value x 65535; swscale passes float input through
    // its own narrower intermediate.
    EXPECT_GE(floatDifference, 0);
    EXPECT_LE(floatDifference, 64);
}

} // namespace
