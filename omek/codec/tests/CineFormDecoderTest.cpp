// The CineForm decoder wrapper on streams made by libavcodec's CineForm HD
// encoder, checked against libavcodec's own decode of the same samples.
#include "omek/codec/QemCineForm.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/cineform/CFHDDecoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using QemCineForm::Decoder;

// Both sizes divide by 4, so quarter resolution is exactly 32x16. 128 is no multiple of 6 (21
// groups and 2 pixels over), which leaves the V210 lines ending in a partly filled group.
const int kWidth = 128;
const int kHeight = 64;

using Sample = std::vector<std::uint8_t>;

// Encodes a moving 4:2:2 10-bit pattern, one sample per frame.
std::vector<Sample> EncodePattern(int frames, AVPixelFormat format = AV_PIX_FMT_YUV422P10)
{
    // Stays empty when the encoder is missing or won't open, so callers assert the sample count
    // before they touch front().
    std::vector<Sample> samples;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_CFHD);
    if (!codec)
        return samples;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = format;
    // One tick is 1/25 s, and pts below counts in these ticks, so frame n is stamped simply n.
    context->time_base = AVRational{1, 25};
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return samples;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = format;
    // The size and format must be set before this call, which works out the planes from them.
    // Alignment 0 lets the library choose, so a line may be longer than its pixels and rows have
    // to be found through linesize.
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Runs once more than there are frames. With 3 frames, n = 0 to 2 send pictures and n = 3
    // sends null, which puts the encoder into draining so that packets it still holds come out in
    // the inner loop.
    for (int n = 0; n <= frames; ++n) {
        if (n < frames) {
            // The encoder may still hold a reference to the previous picture's buffer. This gives
            // the frame a buffer of its own in that case, so drawing the next picture can't alter
            // one already sent.
            av_frame_make_writable(frame);
            for (int y = 0; y < kHeight; ++y) {
                // linesize counts bytes, so the row offset is added before the cast to 16-bit
                // samples.
                auto* luma = reinterpret_cast<std::uint16_t*>(frame->data[0] + y * frame->linesize[0]);
                auto* cb = reinterpret_cast<std::uint16_t*>(frame->data[1] + y * frame->linesize[1]);
                auto* cr = reinterpret_cast<std::uint16_t*>(frame->data[2] + y * frame->linesize[2]);
                // Luma stays within 64 to 939, inside the 10-bit video range. At x = 127, y = 63,
                // n = 0 the sum 951 wraps to 75 and gives 139, so the ramp also has hard edges.
                // Each frame shifts it by 16.
                for (int x = 0; x < kWidth; ++x)
                    luma[x] = static_cast<std::uint16_t>(64 + ((x * 6 + y * 3 + n * 16) % 876));
                // Times 4 the values span 256 to 3756, which fits 12 bits. All three planes are
                // full width here, so the half-width chroma loop below has to be skipped.
                if (format != AV_PIX_FMT_YUV422P10) {
                    // 12-bit grey: G, B and R planes alike.
                    for (int x = 0; x < kWidth; ++x)
                        luma[x] = cb[x] = cr[x] = static_cast<std::uint16_t>(luma[x] * 4);
                    continue;
                }
                // 4:2:2 halves chroma across but not down, hence half the columns on every row. Cb
                // ramps along x and moves with the frame, wrapping to 256 at x = 63 in frame 2; Cr
                // ramps along y only, from 256 to 760.
                for (int x = 0; x < kWidth / 2; ++x) {
                    cb[x] = static_cast<std::uint16_t>(256 + (x * 8 + n * 4) % 512);
                    cr[x] = static_cast<std::uint16_t>(256 + (y * 8) % 512);
                }
            }
            frame->pts = n;
        }
        avcodec_send_frame(context, n < frames ? frame : nullptr);
        // One send may yield no packet or several, so this reads until the encoder wants more
        // input or reports the end.
        while (avcodec_receive_packet(context, packet) == 0) {
            // The bytes are copied out first, because the unref releases the packet's data.
            samples.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return samples;
}

// libavcodec's own decode of one sample, converted to 8-bit UYVY at the given size.
std::vector<std::uint8_t> ReferenceUyvy(const Sample& sample, int width, int height)
{
    // Returned empty if the decode fails; the caller notices by comparing the size with pitch
    // times height.
    std::vector<std::uint8_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_CFHD);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    // av_new_packet adds the zeroed padding that libavcodec's decoders may read past the end of
    // the data. The sample vector has no such padding, so its bytes are copied over.
    av_new_packet(packet, static_cast<int>(sample.size()));
    std::memcpy(packet->data, sample.data(), sample.size());
    AVFrame* frame = av_frame_alloc();
    // One packet is enough to get a picture, without draining, since CineForm samples are coded
    // independently of each other.
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
        out.resize(static_cast<size_t>(width) * 2 * height);
        // At full size this only converts 10 bits to 8 and interleaves the planes. For the half
        // and quarter sizes it also scales the full decode down, which is what the decoder's own
        // reduced outputs are measured against.
        SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                         width, height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {out.data()};
        int pitches[4] = {width * 2};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

// Gives each test its own three 4:2:2 samples. A failed assertion in SetUp keeps the test body
// from running, so the bodies may use samples.front() without checking.
class CineFormDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        samples = EncodePattern(3);
        ASSERT_EQ(samples.size(), 3u);
    }
    std::vector<Sample> samples;
};

TEST_F(CineFormDecoder, DecodesLikeLibavcodecAtFullAndHalfResolution)
{
    // 1, 2 and 3 select full, half and quarter size. Each gets a new decoder, so no state carries
    // over from one resolution to the next.
    for (int resolution : {1, 2, 3}) {
        SCOPED_TRACE(resolution);
        Decoder decoder;
        ASSERT_TRUE(decoder.Open());
        const Sample& first = samples.front();
        ASSERT_TRUE(decoder.Init(first.data(), static_cast<int>(first.size())));
        QemCineForm::Metadata meta;
        ASSERT_TRUE(decoder.CopyMetadata(&meta));
        // Format 1 is 4:2:2: the table test below expects EncodedFormatOf to turn the SDK's 0,
        // YUV_422, into 1.
        EXPECT_EQ(meta.mEncodedFormat, 1);
        EXPECT_EQ(meta.mKind, 1);
        EXPECT_STREQ(QemCineForm::GetKindName(meta.mKind), "CineForm 422");
        EXPECT_EQ(meta.mColorMatrix[0], 1.0);  // no COLM tag: identity kept
        EXPECT_EQ(meta.mColorMatrix[1], 0.0);
        EXPECT_EQ(meta.mWhiteBalance[3], 1.0);
        EXPECT_EQ(meta.mLook[0], 0);
        // Asked between Init and PrepareDecoding, the decoder reports its chosen pixel type and
        // the full picture size. The same query after PrepareDecoding gives the reduced size.
        int pixel = 0, scan = 0, order = 0, width = 0, height = 0;
        ASSERT_TRUE(decoder.GetDecodingParameters(&pixel, &scan, &order, &width, &height));
        EXPECT_EQ(pixel, 3);  // 8-bit UYVY, the first usable output
        // Scan 1 with order 0 is the pair FieldTypeToOmek is expected to give for a progressive
        // stream.
        EXPECT_EQ(scan, 1);
        EXPECT_EQ(order, 0);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);

        ASSERT_TRUE(decoder.PrepareDecoding(first.data(), static_cast<int>(first.size()), resolution, 0, 0, 0));
        ASSERT_TRUE(decoder.GetDecodingParameters(&pixel, &scan, &order, &width, &height));
        const int divisor = resolution == 1 ? 1 : resolution == 2 ? 2 : 4;
        EXPECT_EQ(width, kWidth / divisor);
        EXPECT_EQ(height, kHeight / divisor);

        const int pitch = OmekIo::GetLinePitch(pixel, width);
        // Fatal on purpose of the indexing further down: the reference has no gaps between lines,
        // so bytes can be compared one to one only if the picture has none either.
        ASSERT_EQ(pitch, width * 2);
        for (const Sample& sample : samples) {
            // The buffer is counted in 16-bit words, hence the halving. Full size needs 256 * 64 =
            // 16384 bytes, or 8192 words.
            std::vector<std::uint16_t> picture(static_cast<size_t>(pitch) * height / 2);
            int timeCode = 0;
            ASSERT_TRUE(decoder.DecodeImage(sample.data(), static_cast<int>(sample.size()), picture.data(), pitch,
                                            &timeCode));
            // timeCode went in as 0, so -1 shows that DecodeImage wrote it. A missing time code
            // doesn't make the decode fail.
            EXPECT_EQ(timeCode, -1);  // the stream carries no time code
            const std::vector<std::uint8_t> reference = ReferenceUyvy(sample, width, height);
            ASSERT_EQ(reference.size(), static_cast<size_t>(pitch) * height);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(picture.data());
            // Keeps the largest difference of any byte, not an average, so a single byte off by 2
            // fails the sample.
            int worst = 0;
            for (size_t i = 0; i < reference.size(); ++i)
                worst = std::max(worst, std::abs(int(bytes[i]) - int(reference[i])));
            EXPECT_LE(worst, 1);
            // The formula below has no frame term and no scaling, so it fits only frame 0 at full
            // size. Comparing addresses works because the loop variable is a reference into
            // samples.
            if (resolution == 1 && &sample == &samples.front()) {
                // Luma against the 10-bit source pattern of frame 0.
                double error = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        // Dividing by 4 brings the 10-bit value to the 8-bit scale and keeps the
                        // fraction: x = 1, y = 0 gives 70 / 4 = 17.5.
                        const double source = (64 + ((x * 6 + y * 3) % 876)) / 4.0;
                        // UYVY stores U, Y, V, Y, so the luma of pixel i is byte 2 * i + 1.
                        const double d = bytes[(y * kWidth + x) * 2 + 1] - source;
                        error += d * d;
                    }
                // The tiny addend prevents a division by zero when the decode is exact. The 35 dB
                // limit corresponds to a mean squared error of about 20.6, or some 4.5 levels.
                const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (kWidth * kHeight) + 1e-9));
                EXPECT_GT(psnr, 35.0);
            }
        }
    }
}

TEST(CineFormRgb, RgbStreamIsA444KindDecodedToBgra)
{
    const std::vector<Sample> samples = EncodePattern(1, AV_PIX_FMT_GBRP12);
    ASSERT_EQ(samples.size(), 1u);
    const Sample& sample = samples.front();
    const int size = static_cast<int>(sample.size());
    Decoder decoder;
    ASSERT_TRUE(decoder.Open());
    ASSERT_TRUE(decoder.Init(sample.data(), size));
    QemCineForm::Metadata meta;
    ASSERT_TRUE(decoder.CopyMetadata(&meta));
    // 2 is RGB 4:4:4, one above the SDK's own value 1, as in the table test.
    EXPECT_EQ(meta.mEncodedFormat, 2);
    EXPECT_STREQ(QemCineForm::GetKindName(meta.mKind), "CineForm 444");
    int pixel = 0, scan = 0, order = 0, width = 0, height = 0;
    ASSERT_TRUE(decoder.PrepareDecoding(sample.data(), size, 1, 0, 0, 0));
    ASSERT_TRUE(decoder.GetDecodingParameters(&pixel, &scan, &order, &width, &height));
    EXPECT_EQ(pixel, 17);  // 8-bit BGRA
    const int pitch = OmekIo::GetLinePitch(pixel, width);
    // Four bytes per pixel without line padding; the index (y * kWidth + x) * 4 below depends on
    // it.
    ASSERT_EQ(pitch, kWidth * 4);
    std::vector<std::uint16_t> picture(static_cast<size_t>(pitch) * height / 2);
    int timeCode = 0;
    ASSERT_TRUE(decoder.DecodeImage(sample.data(), size, picture.data(), pitch, &timeCode));
    // Grey input (all planes equal): B, G and R of each pixel agree with the source.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(picture.data());
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Times 4 repeats the encoder pattern's step to 12 bits, and dividing by 16 brings
            // that down to 8 bits, rounding down: x = 1, y = 0 gives 280 / 16 = 17.
            const int source = (64 + ((x * 6 + y * 3) % 876)) * 4 / 16;
            // Stops after B, G and R; the fourth byte is alpha, which the source doesn't have.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(bytes[(y * kWidth + x) * 4 + c] - source));
        }
    EXPECT_LE(worst, 3);
}

TEST_F(CineFormDecoder, RefusesBadCallsWithoutDecoding)
{
    const Sample& first = samples.front();
    const int size = static_cast<int>(first.size());
    Decoder decoder;
    // The calls must come in the order Open, Init, PrepareDecoding, DecodeImage. The checks here
    // try steps too early and expect a plain false.
    EXPECT_FALSE(decoder.Init(first.data(), size));  // not open
    EXPECT_FALSE(decoder.PrepareDecoding(first.data(), size, 1, 0, 0, 0));
    ASSERT_TRUE(decoder.Open());
    EXPECT_FALSE(decoder.Open());  // already open
    EXPECT_FALSE(decoder.PrepareDecoding(first.data(), size, 1, 0, 0, 0));  // no format chosen yet
    EXPECT_FALSE(decoder.Init(nullptr, size));
    const std::vector<std::uint8_t> garbage(512, 0x5a);
    EXPECT_FALSE(decoder.Init(garbage.data(), static_cast<int>(garbage.size())));
    // Succeeds after two refused Init calls, so a bad sample doesn't spoil an open decoder.
    ASSERT_TRUE(decoder.Init(first.data(), size));
    EXPECT_FALSE(decoder.PrepareDecoding(first.data(), size, 1, 4, 0, 0));  // offset
    EXPECT_FALSE(decoder.PrepareDecoding(first.data(), size, 1, 0, 0, 1));  // flags
    EXPECT_FALSE(decoder.PrepareDecoding(nullptr, size, 1, 0, 0, 0));
    ASSERT_TRUE(decoder.PrepareDecoding(first.data(), size, 1, 0, 0, 0));

    // Exactly one full-size UYVY picture: 128 * 64 words are 256 bytes for each of 64 lines.
    std::vector<std::uint16_t> picture(static_cast<size_t>(kWidth) * kHeight);
    int timeCode = 0;
    // The pitch is 258 where 256 was prepared, and even a larger one is refused. timeCode still
    // changes from 0 to -1, so a failed call leaves no stale value behind.
    EXPECT_FALSE(decoder.DecodeImage(first.data(), size, picture.data(), kWidth * 2 + 2, &timeCode));
    EXPECT_EQ(timeCode, -1);
    EXPECT_FALSE(decoder.DecodeImage(first.data(), size, nullptr, kWidth * 2, &timeCode));
    EXPECT_FALSE(decoder.DecodeImage(garbage.data(), static_cast<int>(garbage.size()), picture.data(), kWidth * 2,
                                     &timeCode));
    EXPECT_FALSE(decoder.GetTimeCode(first.data(), size, &timeCode));  // no TIMC tag
    EXPECT_EQ(timeCode, -1);
    // The same decoder works after all the refusals above, with no new Init or PrepareDecoding.
    EXPECT_TRUE(decoder.DecodeImage(first.data(), size, picture.data(), kWidth * 2, &timeCode));
    // Closing twice succeeds both times, but decoding afterwards is refused.
    EXPECT_TRUE(decoder.Close());
    EXPECT_TRUE(decoder.Close());
    EXPECT_FALSE(decoder.DecodeImage(first.data(), size, picture.data(), kWidth * 2, &timeCode));
}

// libavcodec's decode of one packet with the decoder of `id` at the given
// raster, or null.
AVFrame* LibavDecode(AVCodecID id, const std::uint8_t* data, std::size_t size, int width, int height)
{
    // The size is set before opening because raw V210 and R210 packets carry none; the reader
    // derives its line layout from the width.
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(size));
    std::memcpy(packet->data, data, size);
    // The first failing step skips the rest. av_frame_free also sets the pointer to null, and that
    // becomes the return value. On success the caller owns the frame, whose buffers are reference
    // counted and outlive the context freed below.
    if (avcodec_open2(context, codec, nullptr) < 0 || avcodec_send_packet(context, packet) < 0 ||
        avcodec_receive_frame(context, frame) < 0)
        av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return frame;
}

// The decoder layer's 10-bit outputs read back by libavcodec's v210 and r210
// decoders: V210 of a 4:2:2 stream equals libavcodec's own decode sample for
// sample (128 pixels: the last group of 6 is partly filled), R210 of a
// 12-bit RGB stream is that decode's top 10 bits. libavcodec reads lines
// 128 bytes apart for every 48 pixels (V210) and 64 pixels (R210); the
// library's pixel types 43 and 22 pack them closer, with the same bytes.
TEST(CineFormTenBit, V210AndR210ReadBackByLibavcodec)
{
    // For V210, libavcodec's pitch is 175 / 48 = 3 blocks of 128, or 384 bytes. The packed one
    // holds 256 samples at three per 32-bit word, so 86 words or 344 bytes. For R210 both are 512.
    struct Case {
        const char* name;
        AVPixelFormat source;
        CFHD_PixelFormat output;
        AVCodecID reader;
        int pitch;  // libavcodec's
        int packed;  // the pixel type's
        int shift;   // source bits above 10
    } cases[] = {
        {"v210", AV_PIX_FMT_YUV422P10, CFHD_PIXEL_FORMAT_V210, AV_CODEC_ID_V210, (kWidth + 47) / 48 * 128,
         4 * ((2 * kWidth + 2) / 3), 0},
        {"r210", AV_PIX_FMT_GBRP12, CFHD_PIXEL_FORMAT_R210, AV_CODEC_ID_R210, kWidth * 4, kWidth * 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Sample> samples = EncodePattern(1, c.source);
        ASSERT_EQ(samples.size(), 1u);
        const Sample& sample = samples.front();
        const int size = static_cast<int>(sample.size());
        CFHD_DecoderRef decoder = nullptr;
        ASSERT_EQ(CFHD_OpenDecoder(&decoder, nullptr), CFHD_ERROR_OKAY);
        CFHD_PixelFormat formats[8] = {};
        int count = 0;
        ASSERT_EQ(CFHD_GetOutputFormats(decoder, sample.data(), size, formats, 8, &count), CFHD_ERROR_OKAY);
        // The search covers only the count entries filled in; getting its end back would mean the
        // format isn't offered.
        EXPECT_NE(std::find(formats, formats + count, c.output), formats + count);
        int width = 0, height = 0;
        CFHD_PixelFormat actual = CFHD_PIXEL_FORMAT_UNKNOWN;
        ASSERT_EQ(CFHD_PrepareToDecode(decoder, 0, 0, c.output, CFHD_DECODED_RESOLUTION_FULL, 0, sample.data(), size,
                                       &width, &height, &actual),
                  CFHD_ERROR_OKAY);
        EXPECT_EQ(actual, c.output);
        // Ties the pitch worked out in the table to the one OmekIo gives for the mapped pixel
        // type, so the two can't drift apart unnoticed.
        EXPECT_EQ(c.packed, OmekIo::GetLinePitch(QemCineForm::PixelTypeOf(c.output, 0), kWidth));
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(c.pitch) * kHeight, 0xee);
        // One byte short of a packed line must be refused; the packed pitch itself and the wider
        // one are accepted below.
        EXPECT_EQ(CFHD_DecodeSample(decoder, sample.data(), size, packed.data(), c.packed - 1),
                  CFHD_ERROR_INVALID_ARGUMENT);
        ASSERT_EQ(CFHD_DecodeSample(decoder, sample.data(), size, packed.data(), c.pitch), CFHD_ERROR_OKAY);
        // The 16 spare bytes keep their 0xee filling if the decoder stays inside the picture; the
        // last of them is checked after the comparison.
        std::vector<std::uint8_t> close(static_cast<std::size_t>(c.packed) * kHeight + 16, 0xee);
        ASSERT_EQ(CFHD_DecodeSample(decoder, sample.data(), size, close.data(), c.packed), CFHD_ERROR_OKAY);
        // Compares only the packed part of each line, as the wide layout has extra bytes after it:
        // 40 per line for V210.
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(std::memcmp(close.data() + y * c.packed, packed.data() + y * c.pitch, c.packed), 0) << y;
        EXPECT_EQ(close.back(), 0xee);
        CFHD_CloseDecoder(decoder);

        // The wide buffer is the one to read back, since libavcodec assumes its own line spacing
        // and can't be told the packed one.
        AVFrame* ours = LibavDecode(c.reader, packed.data(), packed.size(), kWidth, kHeight);
        AVFrame* direct = LibavDecode(AV_CODEC_ID_CFHD, sample.data(), sample.size(), kWidth, kHeight);
        ASSERT_TRUE(ours && direct);
        int worst = 0;
        for (int plane = 0; plane < 3; ++plane) {
            // Only the chroma planes of 4:2:2 are half width; the three RGB planes are all full
            // width.
            const int planeWidth = c.source == AV_PIX_FMT_YUV422P10 && plane > 0 ? kWidth / 2 : kWidth;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < planeWidth; ++x) {
                    const int got = reinterpret_cast<const std::uint16_t*>(ours->data[plane] + y * ours->linesize[plane])[x];
                    const int want =
                        reinterpret_cast<const std::uint16_t*>(direct->data[plane] + y * direct->linesize[plane])[x];
                    // Drops the bits a 10-bit output can't hold: a 12-bit 3756 is compared as 939.
                    // For V210 the shift is 0.
                    worst = std::max(worst, std::abs(got - (want >> c.shift)));
                }
        }
        // V210 has to match exactly, while R210 may be one step off.
        EXPECT_LE(worst, c.shift ? 1 : 0);
        av_frame_free(&ours);
        av_frame_free(&direct);
    }
}

TEST(CineFormTimeCode, TextBecomesBcdWord)
{
    struct Case {
        const char* text;
        bool ok;
        int word;
    };
    // Each pair of digits becomes one byte, so the word reads in hex like the text. Colons,
    // semicolons and dots all pass as separators; a letter in place of a digit fails and word
    // stays at -1.
    const Case cases[] = {
        {"01:02:03:04", true, 0x01020304},
        {"23;59;59;29", true, 0x23595929},
        {"10.20.30.15", true, 0x10203015},
        {"1x:02:03:04", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[12] = {};
        // Copies the 11 characters into a zeroed array of 12, so the text stays terminated.
        std::memcpy(text, c.text, 11);
        int word = -1;
        EXPECT_EQ(QemCineForm::TimeCodeFromText(text, 11, &word), c.ok);
        EXPECT_EQ(word, c.word);
    }
    int word = -1;
    // Ten characters are one too few for four pairs and three separators.
    EXPECT_FALSE(QemCineForm::TimeCodeFromText("01:02:03:0", 10, &word));
    EXPECT_STREQ(QemCineForm::GetKindName(3), "CineForm RAW");
    EXPECT_STREQ(QemCineForm::GetKindName(4), "CineForm 3D");
    EXPECT_STREQ(QemCineForm::GetKindName(9), "CineForm HD");
}

// Packs the first character into the top byte, so "2vuy" becomes 0x32767579. The casts through
// unsigned char stop a negative char from spreading its sign over the higher bytes. The text must
// have at least four characters.
std::uint32_t FourCC(const char* c)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 | static_cast<unsigned char>(c[3]);
}

TEST(CineFormTables, PixelFormatNamesAndPixelTypes)
{
    struct Case {
        const char* fourcc;
        const char* name;
        int pixelType;  // with Bayer variant 0
    };
    // Type 0 means there is no matching pixel type, which holds for many formats that do have a
    // name. Codes are case-sensitive: "yuyv" is known and "YUYV" isn't.
    const Case cases[] = {
        {"2vuy", "CFHD_PIXEL_FORMAT_2VUY", 3},          {"AB10", "CFHD_PIXEL_FORMAT_AB10", 0},
        {"AR10", "CFHD_PIXEL_FORMAT_AR10", 0},          {"BGRA", "CFHD_PIXEL_FORMAT_BGRA", 17},
        {"BYR2", "CFHD_PIXEL_FORMAT_BYR2", 141},        {"BYR4", "CFHD_PIXEL_FORMAT_BYR4", 0},
        {"BYR5", "CFHD_PIXEL_FORMAT_BYR5", 0},          {"DPX0", "CFHD_PIXEL_FORMAT_DPX0", 0},
        {"NV12", "CFHD_PIXEL_FORMAT_NV12", 0},          {"RG24", "CFHD_PIXEL_FORMAT_RG24", 0},
        {"RG30", "CFHD_PIXEL_FORMAT_RG30", 0},          {"RG48", "CFHD_PIXEL_FORMAT_RG48", 0},
        {"RG64", "CFHD_PIXEL_FORMAT_RG64", 0},          {"W13A", "CFHD_PIXEL_FORMAT_W13A", 0},
        {"WP13", "CFHD_PIXEL_FORMAT_WP13", 0},          {"YU64", "CFHD_PIXEL_FORMAT_YU64", 0},
        {"YUY2", "CFHD_PIXEL_FORMAT_YUY2", 0},          {"a106", "CFHD_PIXEL_FORMAT_CT_USHORT_10_6", 0},
        {"a214", "CFHD_PIXEL_FORMAT_CT_SHORT_2_14", 0}, {"av16", "CFHD_PIXEL_FORMAT_CT_SHORT", 0},
        {"av28", "CFHD_PIXEL_FORMAT_CT_10BIT_2_8", 0},  {"avu8", "CFHD_PIXEL_FORMAT_CT_UCHAR", 0},
        {"b48r", "CFHD_PIXEL_FORMAT_B48R", 0},          {"b64a", "CFHD_PIXEL_FORMAT_B64A", 0},
        {"r210", "CFHD_PIXEL_FORMAT_R210", 22},         {"v210", "CFHD_PIXEL_FORMAT_V210", 43},
        {"yuyv", "CFHD_PIXEL_FORMAT_YUYV", 0},          {"abcd", "Unknown", 0},
        {"YUYV", "Unknown", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        EXPECT_STREQ(QemCineForm::PixelFormatName(FourCC(c.fourcc)), c.name);
        EXPECT_EQ(QemCineForm::PixelTypeOf(FourCC(c.fourcc), 0), c.pixelType);
    }
    // For BYR2 the second argument picks the type: variant 0 gives 141 and 1 gives 140, while
    // values outside those two give 0.
    EXPECT_EQ(QemCineForm::PixelTypeOf(FourCC("BYR2"), 1), 140);
    EXPECT_EQ(QemCineForm::PixelTypeOf(FourCC("BYR2"), 2), 0);
    EXPECT_EQ(QemCineForm::PixelTypeOf(FourCC("BYR2"), -1), 0);
    EXPECT_STREQ(QemCineForm::PixelFormatName(0), "Unknown");
}

TEST(CineFormTables, EnumerationNamesAndSmallMappings)
{
    // The position in the array is the SDK's value. The mapped value is one higher, which leaves 0
    // free for unknown input such as 5 or -1.
    const char* const encoded[] = {"CFHD_ENCODED_FORMAT_YUV_422", "CFHD_ENCODED_FORMAT_RGB_444",
                                   "CFHD_ENCODED_FORMAT_RGBA_4444", "CFHD_ENCODED_FORMAT_BAYER",
                                   "CFHD_ENCODED_FORMAT_YUVA_4444"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(QemCineForm::EncodedFormatName(i), encoded[i]);
        EXPECT_EQ(QemCineForm::EncodedFormatOf(i), i + 1);
    }
    EXPECT_STREQ(QemCineForm::EncodedFormatName(5), "Unknown");
    EXPECT_STREQ(QemCineForm::EncodedFormatName(-1), "Unknown");
    EXPECT_EQ(QemCineForm::EncodedFormatOf(5), 0);
    EXPECT_EQ(QemCineForm::EncodedFormatOf(-1), 0);

    struct Field {
        int type;
        const char* name;
        int count;
        int order;
    };
    const Field fields[] = {{0, "CFHD_FIELD_TYPE_UNKNOWN", 0, 0},
                            {1, "CFHD_FIELD_TYPE_PROGRESSIVE", 1, 0},
                            {2, "CFHD_FIELD_TYPE_UPPER_FIELD_FIRST", 2, 1},
                            {3, "CFHD_FIELD_TYPE_LOWER_FIELD_FIRST", 2, 2},
                            {4, "Unknown", 0, 0},
                            {-1, "Unknown", 0, 0}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.type);
        EXPECT_STREQ(QemCineForm::FieldTypeName(f.type), f.name);
        // Starting from -1 shows that both outputs are written even for unknown types, where 0 is
        // expected.
        int count = -1, order = -1;
        QemCineForm::FieldTypeToOmek(f.type, &count, &order);
        EXPECT_EQ(count, f.count);
        EXPECT_EQ(order, f.order);
    }

    // Format descriptions of QuickTime clips: 0 and 5 both read "CineForm HD".
    const char* const kinds[] = {"CineForm HD", "CineForm 422", "CineForm 444", "CineForm RAW", "CineForm 3D",
                                 "CineForm HD"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(QemCineForm::GetKindName(i), kinds[i]);

    // Pairs of input and expected result. 0 to 3 map to themselves, and 4 and -1 fall back to 0.
    const int modes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
    for (const auto& m : modes)
        EXPECT_EQ(QemCineForm::DecodeModeOf(m[0]), m[1]);
    // Tracks 1 to 4 become 0 to 3. The unknown 5 gives 0 as well, so the result alone doesn't tell
    // it from track 1.
    const int tracks[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}};
    for (const auto& t : tracks)
        EXPECT_EQ(QemCineForm::MetadataTrackOf(t[0]), t[1]);
    // Tags are matched exactly: 0x15A01 is item 1, but its neighbour 0x15A02 gives 0, the result
    // for no item.
    EXPECT_EQ(QemCineForm::MetadataItemOf(0x15A01), 1);
    EXPECT_EQ(QemCineForm::MetadataItemOf(0x40101), 7);
    EXPECT_EQ(QemCineForm::MetadataItemOf(0x15A02), 0);
}

}  // namespace
