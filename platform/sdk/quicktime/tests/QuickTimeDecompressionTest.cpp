// Decompression sessions: RGB pictures stay within the caller's destination.
#include "platform/sdk/quicktime/QuickTimeMovies.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// One Motion JPEG picture (4:2:0) of libavcodec's.
std::vector<std::uint8_t> JpegPicture(int w, int h)
{
    // Stays empty if opening the encoder, allocating the frame buffer or encoding fails, so the
    // caller has to check for an empty result.
    std::vector<std::uint8_t> bytes;
    AVCodecContext* enc = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MJPEG));
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->time_base = AVRational{1, 25};
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // av_frame_get_buffer sizes the planes from format, width and height, so all three are set
    // before it is called.
    frame->format = enc->pix_fmt;
    frame->width = w;
    frame->height = h;
    if (avcodec_open2(enc, nullptr, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        // Plane 0 is luma at full size; planes 1 and 2 are chroma at half size each way, 60x16 for
        // a 120x32 picture. Rows are addressed through linesize because it can exceed the visible
        // width. At that size the values peak at 119 + 2 * 31 = 181, so the cast does not wrap.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? h / 2 : h); ++y)
                for (int x = 0; x < (p ? w / 2 : w); ++x)
                    frame->data[p][y * frame->linesize[p] + x] = static_cast<std::uint8_t>(p ? 100 + x : x + 2 * y);
        if (avcodec_send_frame(enc, frame) == 0 && avcodec_receive_packet(enc, packet) == 0)
            bytes.assign(packet->data, packet->data + packet->size);
    }
    // The bytes were copied out above, so the packet can go; these three calls run on the failure
    // paths too.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return bytes;
}

// The image description of a 'jpeg' sample of the given size.
Handle JpegDescription(int w, int h)
{
    // Starts zeroed, so only the non-zero fields are written. Numbers are stored high byte first:
    // a width of 120 gives d[32] = 0 and d[33] = 120.
    Handle description = NewHandleClear(86);
    std::uint8_t* d = description->data();
    d[3] = 86;
    std::copy_n("jpeg", 4, d + 4);
    d[32] = static_cast<std::uint8_t>(w >> 8);
    d[33] = static_cast<std::uint8_t>(w);
    d[34] = static_cast<std::uint8_t>(h >> 8);
    d[35] = static_cast<std::uint8_t>(h);
    return description;
}

// The reference is the test's int counter, raised only when success, the emitting flag and a
// non-null buffer coincide.
void CountEmitted(void* reference, OSErr result, std::uint32_t flags, CVPixelBufferRef buffer, void*)
{
    if (result == noErr && (flags & kICMDecompressionTracking_EmittingFrame) && buffer)
        ++*static_cast<int*>(reference);
}

} // namespace

// A picture of a width whose RGB rows do not end on a 64-byte step (120
// pixels), emitted in each packed RGB layout into a destination of exactly
// its rows: not a byte behind it is touched.
TEST(QuickTimeDecompression, RgbPicturesStayWithinTheDestination)
{
    const int w = 120, h = 32;
    const std::vector<std::uint8_t> sample = JpegPicture(w, h);
    ASSERT_FALSE(sample.empty());
    Handle description = JpegDescription(w, h);
    struct Case {
        const char* name;
        OSType pixelFormat;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {"BGRA", 0x42475241, 4},
        {"RGBA", 0x52474241, 4},
        {"ARGB", 32, 4},
        {"RGB", 24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int emitted = 0;
        ICMDecompressionSessionRef session = nullptr;
        ASSERT_EQ(
            ICMDecompressionSessionCreate(description, nullptr, c.pixelFormat, w, h, &CountEmitted, &emitted, &session),
            noErr);
        // 120 * 4 * 32 = 15360 bytes for the four-byte layouts and 120 * 3 * 32 = 11520 for RGB,
        // with no row padding.
        const std::size_t pictureBytes = static_cast<std::size_t>(w) * c.bytesPerPixel * h;
        // The 64 extra bytes are a guard area filled with 0xA5; the session is told only about
        // pictureBytes.
        std::vector<std::uint8_t> picture(pictureBytes + 64, 0xA5);
        ASSERT_EQ(
            ICMDecompressionSessionSetDestination(session, picture.data(), static_cast<std::int32_t>(pictureBytes)),
            noErr);
        ICMFrameTime time;
        time.scale = 25;
        time.duration = 1;
        time.frameNumber = 1;
        time.flags = kICMFrameTime_Immediately;
        EXPECT_EQ(ICMDecompressionSessionDecodeFrame(session, sample.data(), static_cast<std::int32_t>(sample.size()),
                                                     &time, nullptr),
                  noErr);
        // Checked straight after the decode call with no flush, so the callback must have run by
        // then.
        EXPECT_EQ(emitted, 1);
        EXPECT_NE(picture[0], 0xA5) << "no picture was delivered";
        // All 64 guard bytes must still hold 0xA5; a single changed one lowers the count.
        EXPECT_EQ(std::count(picture.begin() + static_cast<std::ptrdiff_t>(pictureBytes), picture.end(), 0xA5), 64)
            << "bytes behind the picture were written";
        ICMDecompressionSessionRelease(session);
    }
    DisposeHandle(description);
}
