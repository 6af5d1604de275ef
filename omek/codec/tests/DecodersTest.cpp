/*
 * Runs the video and audio decoders on streams encoded in memory and checks pictures, samples,
 * error codes and waiting behaviour. Video takes two routes: DecodeAndQueue with GetQueuedFrame,
 * and DecodeFrame with GetNextFrame, while another form of DecodeFrame writes straight into the
 * caller's buffer. On each route Start comes first, access units follow in coding order, and an
 * empty unit at the end brings out the pictures still held for reordering. Most video tests share
 * one small stream of grey pictures whose luma tells their display index.
 */
#include "omek/codec/AvDecoder.h"
#include "omek/codec/FormatConverters.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/MediaFixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdarg>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace avstreamcodec;

// 176 leaves 2 pixels over when divided by 6, so V210 lines at this size end in a partial group.
const int kWidth = 176, kHeight = 144;

// The display index whose luma best explains a decoded BGRA picture (grey:
// B = G = R; the decoder's limited-range conversion maps luma 16..235 to
// 0..255).
int IndexOfBgra(const std::vector<std::uint8_t>& picture, int candidates)
{
    // Byte offset of the centre pixel: (72 * 176 + 88) * 4 = 51040. The next line reads the byte
    // after it, green. The centre keeps clear of effects at the picture's edge.
    const int centre = (kHeight / 2 * kWidth + kWidth / 2) * 4;
    const int grey = picture[static_cast<size_t>(centre) + 1];
    int best = -1, bestError = 1 << 30;
    for (int n = 0; n < candidates; ++n) {
        // The limited-range mapping in integers: luma 126 gives 110 * 255 / 219 = 128.
        const int expected = (qemtest::FixtureLuma(n) - 16) * 255 / 219;
        const int error = std::abs(expected - grey);
        // The strict comparison keeps the lower index when two are equally near.
        if (error < bestError) {
            best = n;
            bestError = error;
        }
    }
    // Encoding is lossy, so up to 6 grey steps of error are accepted. Anything further off gives
    // -1, as does a candidate count of 0, and -1 can never match an expected index.
    return bestError <= 6 ? best : -1;
}

// Encoded on the first call and then shared by the tests, which must only read it. Pictures stand
// in coding order, each with its type and display index.
const std::vector<qemtest::EncodedPicture>& Stream()
{
    static const auto pictures = qemtest::EncodeMpeg2Video(kWidth, kHeight, 15, 6, 2);
    return pictures;
}

TEST(AvStreamCodec, ErrorTexts)
{
    EXPECT_STREQ(GetErrorString(0), "Successful.");
    EXPECT_STREQ(GetErrorString(23), "Decoder has quitted and stopped working.");
    EXPECT_STREQ(GetErrorString(34), "Invalid or unsupported video frame rate.");
    // 34 is the last number with a text of its own here; numbers past it and negative ones share
    // one fallback.
    EXPECT_STREQ(GetErrorString(35), "Unknown Error");
    EXPECT_STREQ(GetErrorString(-1), "Unknown Error");
}

// The callback takes a va_list, as av_log callbacks do, so this wrapper turns ordinary arguments
// into one. The list must be ended in the same function that started it.
void CallLog(void* object, int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ffmpegLogCallback(object, level, format, arguments);
    va_end(arguments);
}

TEST(AvStreamCodec, LogCallbackFiltersAndPrefixes)
{
    QemLog::Capture capture;
    // Level 16 is AV_LOG_ERROR, which is otherwise logged, so these two messages are dropped for
    // their text and not for their level.
    CallLog(nullptr, 16, "incorrect frame size %d\n", 3);
    CallLog(nullptr, 16, "buffer underflow\n");
    CallLog(nullptr, 24, "value %d\n", 42);
    CallLog(nullptr, 56, "packet ID=%d\n", 224);  // AV_LOG_TRACE: dropped
    CallLog(nullptr, 48, "debug %d\n", 7);        // AV_LOG_DEBUG: kept
    const auto entries = capture.Entries();
    // Two of the five calls remain, in the order they were made. Their text has the prefix in
    // front and no line break at the end, and the number carries FFmpeg's own level.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Omek ffmpeg log: value 42");
    EXPECT_EQ(entries[0].type, 32u);
    EXPECT_EQ(entries[0].number, 24);
    EXPECT_EQ(entries[1].text, "Omek ffmpeg log: debug 7");
    EXPECT_EQ(entries[1].type, 512u);
}

// FFmpeg's messages keep their weight: only panic, fatal and error are
// failures ("Format yuv420p chosen by get_format()" is a debug line).
TEST(AvStreamCodec, LogCallbackKeepsTheLevels)
{
    const struct {
        int level;
        unsigned type;
    } table[] = {
        {AV_LOG_PANIC, 64}, {AV_LOG_FATAL, 64},   {AV_LOG_ERROR, 64},   {AV_LOG_WARNING, 32},
        {AV_LOG_INFO, 128}, {AV_LOG_VERBOSE, 256}, {AV_LOG_DEBUG, 512},
    };
    for (const auto& row : table) {
        // A new capture for each row, so that the count of one entry belongs to this level alone.
        QemLog::Capture capture;
        CallLog(nullptr, row.level, "Format %s chosen by get_format().\n", "yuv420p");
        const auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u) << row.level;
        EXPECT_EQ(entries[0].type, row.type) << row.level;
        EXPECT_EQ(entries[0].number, row.level);
        EXPECT_EQ(ffmpegLogType(row.level), row.type);
    }
}

TEST(AvStreamCodec, InitialisesOnceFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { initFfmpegOnce(); });
    for (auto& t : threads)
        t.join();
    // There is no value to compare: the test passes when all eight calls return and the threads
    // can be joined.
    SUCCEED();
}

TEST(VideoDecoder, StartRefusesUnknownKinds)
{
    // One value below the valid range and two above it. The codec is a valid one, so the error can
    // only come from the pixel format.
    for (int pixel : {-1, 8, 9}) {
        VideoDecoder decoder(1, 0, 0);
        EXPECT_FALSE(decoder.Start(VIDEO_CODEC_MPEG2, pixel, false, 0, 0));
        EXPECT_EQ(decoder.GetLastError(), ERR_PIXEL_FORMAT);
    }
    VideoDecoder decoder(1, 0, 0);
    // Now the pixel format is valid and the codec number is not.
    EXPECT_FALSE(decoder.Start(3, VIDEO_PIXEL_BGRA, false, 0, 0));
    EXPECT_EQ(decoder.GetLastError(), ERR_UNKNOWN_CODEC);
    // Decoding after a failed Start must report the missing codec context instead of touching the
    // data.
    EXPECT_EQ(decoder.DecodeAndQueue(4, Stream()[0].data.data()), VideoDecoder::RESULT_ERROR);
    EXPECT_EQ(decoder.GetLastError(), ERR_CODEC_CONTEXT);
}

TEST(VideoDecoder, BFramesComeOutInDisplayOrder)
{
    const auto& stream = Stream();
    bool hasB = false;
    for (const auto& p : stream)
        hasB = hasB || p.type == 'B';
    // Without B pictures coding order equals display order, and the test would pass without any
    // reordering.
    ASSERT_TRUE(hasB);

    VideoDecoder decoder(3, 8, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, false, 0, 0));
    std::vector<int> order;
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    // Takes whatever is ready. A failing ASSERT inside leaves only the lambda, not the test, but
    // the failure is still recorded.
    auto take = [&] {
        while (decoder.HasFrameDecoed()) {
            int w = 0, h = 0, bytes = 0;
            ASSERT_TRUE(decoder.GetParameters(&w, &h, &bytes));
            ASSERT_EQ(w, kWidth);
            ASSERT_EQ(h, kHeight);
            ASSERT_EQ(bytes, kWidth * kHeight * 4);
            ASSERT_EQ(decoder.GetQueuedFrame(bytes, picture.data()), VideoDecoder::RESULT_OK);
            order.push_back(IndexOfBgra(picture, static_cast<int>(stream.size())));
            EXPECT_EQ(picture[3], 255);  // opaque alpha
        }
    };
    // Taking after each unit keeps the ring from filling up, since DecodeAndQueue is given nothing
    // to wait with.
    for (const auto& p : stream) {
        ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(p.data.size()), p.data.data()), VideoDecoder::RESULT_OK);
        take();
    }
    // Without the empty unit the last pictures would stay inside the decoder and the order would
    // come out short.
    ASSERT_EQ(decoder.DecodeAndQueue(0, nullptr), VideoDecoder::RESULT_OK);  // drain
    take();
    std::vector<int> expected;
    for (int n = 0; n < static_cast<int>(stream.size()); ++n)
        expected.push_back(n);
    // This catches lost, repeated and swapped pictures alike, and also a wrong grey, which appears
    // as -1.
    EXPECT_EQ(order, expected);
    // With a picture queued, a null buffer would drop it and return RESULT_OK, so this result
    // shows that the queue is empty.
    EXPECT_EQ(decoder.GetQueuedFrame(0, nullptr), VideoDecoder::RESULT_NO_PICTURE);
}

// A BGRA picture whose rows do not end on a 64-byte step (120 pixels, 480
// bytes) fills the caller's buffer and not a byte past it, whatever blocks
// the scaler writes.
TEST(VideoDecoder, ABgraPictureStaysWithinTheCallersBuffer)
{
    const int width = 120, height = 64;
    const auto stream = qemtest::EncodeMpeg2Video(width, height, 3, 3, 0);
    VideoDecoder decoder(3, 8, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, false, 0, 0));
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    const std::uint8_t guard = 0xA5;
    // The picture takes 120 * 64 * 4 = 30720 bytes and the 64 after it are the guard. The decoder
    // is told only the first number.
    std::vector<std::uint8_t> picture(bytes + 64, guard);
    int taken = 0;
    auto take = [&] {
        while (decoder.HasFrameDecoed()) {
            ASSERT_EQ(decoder.GetQueuedFrame(static_cast<int>(bytes), picture.data()), VideoDecoder::RESULT_OK);
            ++taken;
            EXPECT_EQ(picture[3], 255);          // the first pixel's alpha
            // The guard value is 165, so 255 here shows that the picture was written right up to
            // its last byte.
            EXPECT_EQ(picture[bytes - 1], 255);  // the last pixel's alpha
            // A guard byte that is overwritten with another value lowers the count below 64.
            EXPECT_EQ(std::count(picture.begin() + static_cast<std::ptrdiff_t>(bytes), picture.end(), guard), 64);
        }
    };
    for (const auto& p : stream) {
        ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(p.data.size()), p.data.data()), VideoDecoder::RESULT_OK);
        take();
    }
    ASSERT_EQ(decoder.DecodeAndQueue(0, nullptr), VideoDecoder::RESULT_OK);  // drain
    take();
    // Makes sure that the checks inside the lambda ran, once for each picture.
    EXPECT_EQ(taken, 3);
}

// Access units of a moving picture with detail (gradients, a fine grating and
// a drifting block, in luma and chroma), long GOP with B pictures.
std::vector<std::vector<std::uint8_t>> DetailedStream(int width, int height, int count)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the picture number serves directly as the timestamp below.
    c->time_base = AVRational{1, 25};
    c->gop_size = 6;
    c->max_b_frames = 2;
    c->thread_count = 1;
    std::vector<std::vector<std::uint8_t>> units;
    // A failure to open gives an empty list, which the caller must check before it indexes the
    // units.
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return units;
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    // FFmpeg chooses the alignment, so a row may be longer than the picture is wide. The loops
    // below therefore step by linesize and not by width.
    av_frame_get_buffer(f, 0);
    AVPacket* packet = av_packet_alloc();
    // Collects the packets that are ready. The loop ends when the encoder wants more input or is
    // finished. The bytes are copied before the unref, which gives up the packet's data.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (int n = 0; n < count; ++n) {
        // The encoder may still hold a reference to the frame while it waits for later pictures.
        // This gives the frame its own buffer in that case, so painting does not change a picture
        // already sent.
        av_frame_make_writable(f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A ramp that moves by three pixels a picture, with a grating of period 5 on top.
                int v = 30 + (x + 3 * n) * 150 / width + ((x / 2 + y + n) % 5) * 12;
                // A bright 16x16 block in the third row of blocks moves three columns a picture
                // and wraps around: at width 176 there are 11 columns, so pictures 0 to 4 use
                // columns 0, 3, 6, 9 and 1.
                if (x / 16 == (n * 3) % (width / 16) && y / 16 == 2)
                    v = 230;
                f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(v);
            }
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(60 + (x * 2 + n) % 120);
                f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(200 - (y * 3 + x + n) % 110);
            }
        f->pts = n;
        avcodec_send_frame(c, f);
        drain();
    }
    // A null frame tells the encoder that the input has ended. It then hands out the pictures it
    // held back for B coding.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return units;
}

// The single-threaded pair converts each queued picture straight into the
// caller's buffer; the threaded pair converts into the ring and copies out.
// Both give the same bytes for every layout, scaled or not, and a buffer
// too small for a picture gets its first bytes as before.
TEST(VideoDecoder, QueuedPicturesReachTheCallerWithTheRingsBytes)
{
    const auto units = DetailedStream(kWidth, kHeight, 14);
    ASSERT_FALSE(units.empty());
    struct Case {
        int pixel, width, height;
    };
    // A size of 0 by 0 keeps the stream's own; the other rows bring the scaler in.
    const Case cases[] = {{VIDEO_PIXEL_BGRA, 0, 0},  {VIDEO_PIXEL_BGR24, 0, 0}, {VIDEO_PIXEL_RGB24, 0, 0},
                          {VIDEO_PIXEL_UYVY, 0, 0},  {VIDEO_PIXEL_V210, 0, 0},  {VIDEO_PIXEL_UYVY16, 0, 0},
                          {VIDEO_PIXEL_BGRA, 88, 72}, {VIDEO_PIXEL_YUV422P10_BE32, 90, 0},
                          {VIDEO_PIXEL_YUV420P, 0, 0}, {VIDEO_PIXEL_YUV420P, 88, 72}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << k.pixel << " " << k.width << "x" << k.height);
        // The first decoder is emptied after every unit, so 4 places do. The second is read only
        // at the end and does not wait, so its ring must hold all 14 pictures.
        VideoDecoder queued(1, 4, 0), ring(1, 32, 0);
        ASSERT_TRUE(queued.Start(VIDEO_CODEC_MPEG2, k.pixel, false, k.width, k.height));
        ASSERT_TRUE(ring.Start(VIDEO_CODEC_MPEG2, k.pixel, false, k.width, k.height));
        std::vector<std::vector<std::uint8_t>> mine, reference;
        std::vector<std::uint8_t> picture;
        auto take = [&] {
            int bytes = 0;
            // The size is asked for after decoding, because it depends on the layout and on the
            // scaled size.
            queued.GetParameters(nullptr, nullptr, &bytes);
            picture.assign(static_cast<size_t>(bytes), 0xA5);
            while (queued.GetQueuedFrame(bytes, picture.data()) == VideoDecoder::RESULT_OK)
                mine.push_back(picture);
        };
        for (const auto& unit : units) {
            ASSERT_EQ(queued.DecodeAndQueue(static_cast<int>(unit.size()), unit.data()), VideoDecoder::RESULT_OK);
            take();
            ASSERT_EQ(ring.DecodeFrame(static_cast<int>(unit.size()), unit.data(), false, 0), VideoDecoder::RESULT_OK);
        }
        ASSERT_EQ(queued.DecodeAndQueue(0, nullptr), VideoDecoder::RESULT_OK);
        take();
        ASSERT_EQ(ring.DecodeFrame(0, nullptr, false, 0), VideoDecoder::RESULT_OK);
        int bytes = 0;
        ring.GetParameters(nullptr, nullptr, &bytes);
        if (k.pixel == VIDEO_PIXEL_YUV420P) {
            // The three planes one after the other, chroma at half size.
            const int w = k.width > 0 ? k.width : kWidth, h = k.height > 0 ? k.height : kHeight;
            // Unscaled this is 25344 + 2 * 88 * 72 = 38016 bytes, and 9504 at 88x72.
            EXPECT_EQ(bytes, w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
        }
        // Filled with 0 where the other buffer had 0xA5, so in the first picture a byte that
        // neither route writes would differ in the comparison.
        picture.assign(static_cast<size_t>(bytes), 0);
        while (ring.GetNextFrame(bytes, picture.data(), false, nullptr) == VideoDecoder::RESULT_OK)
            reference.push_back(picture);
        // Each unit holds one picture, so after the drain both counts must equal the number of
        // units.
        ASSERT_EQ(mine.size(), units.size());
        ASSERT_EQ(mine.size(), reference.size());
        if (k.pixel == VIDEO_PIXEL_V210) {
            // The end of each line past its samples is zero, whatever the
            // caller's buffer held there (0xA5).
            const int pitch = V210LinePitch(kWidth), rest = kWidth % 6;
            // For 176 pixels: 29 groups of 16 bytes plus 6 make 470.
            const int written = 16 * (kWidth / 6) + (rest >= 4 ? 11 : rest >= 2 ? 6 : 0);
            ASSERT_LT(written, pitch);
            for (int y = 0; y < kHeight; ++y)
                for (int x = written; x < pitch; ++x)
                    ASSERT_EQ(mine[0][static_cast<size_t>(y) * pitch + x], 0) << "line " << y << " byte " << x;
        }
        // Compared as a plain condition, since EXPECT_EQ would print the contents of both pictures
        // on a mismatch.
        for (size_t i = 0; i < mine.size(); ++i)
            EXPECT_TRUE(mine[i] == reference[i]) << "picture " << i;
    }

    // A small buffer gets the first bytes of the picture, a missing one
    // drops it; both give the ring buffer back. Pictures left queued at
    // Flush and at the end are released (AddressSanitizer sees a leak).
    VideoDecoder decoder(1, 2, 0);
    // Started with low delay, so each unit gives its picture at once and the calls below can be
    // paired one to one.
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, true, 0, 0));
    VideoDecoder whole(1, 0, 0);
    ASSERT_TRUE(whole.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, true, 0, 0));
    std::vector<std::uint8_t> full(static_cast<size_t>(kWidth) * kHeight * 4), part(100, 0);
    ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(units[0].size()), units[0].data()), VideoDecoder::RESULT_OK);
    // This form of DecodeFrame writes into the buffer it is given and uses no ring. It supplies
    // the whole picture against which the first 100 bytes are compared.
    ASSERT_EQ(whole.DecodeFrame(static_cast<int>(units[0].size()), units[0].data(), static_cast<int>(full.size()),
                                full.data()),
              VideoDecoder::RESULT_OK);
    ASSERT_EQ(decoder.GetQueuedFrame(static_cast<int>(part.size()), part.data()), VideoDecoder::RESULT_OK);
    EXPECT_EQ(0, std::memcmp(part.data(), full.data(), part.size()));
    // The ring has 2 places. If a dropped picture kept its place, three rounds would run out of
    // them.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(units[1].size()), units[1].data()), VideoDecoder::RESULT_OK);
        ASSERT_EQ(decoder.GetQueuedFrame(0, nullptr), VideoDecoder::RESULT_OK);
    }
    ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(units[2].size()), units[2].data()), VideoDecoder::RESULT_OK);
    decoder.Flush();
    EXPECT_FALSE(decoder.HasFrameDecoed());
    // Decoding goes on after Flush from the first unit, which needs no earlier picture. The result
    // is left in the queue on purpose, so that the destructor has one to release.
    ASSERT_EQ(decoder.DecodeAndQueue(static_cast<int>(units[0].size()), units[0].data()), VideoDecoder::RESULT_OK);
    EXPECT_TRUE(decoder.HasFrameDecoed());
}

TEST(VideoDecoder, TagsFollowTheirPicturesThroughReordering)
{
    const auto& stream = Stream();
    // 16 places hold all 15 pictures, since nothing is taken until the stream has ended.
    VideoDecoder decoder(2, 16, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGR24, false, 0, 0));
    for (const auto& p : stream)
        ASSERT_EQ(decoder.DecodeFrame(static_cast<int>(p.data.size()), p.data.data(), false, 1000 + p.displayIndex),
                  VideoDecoder::RESULT_OK);
    // The drain passes a tag of its own, 0, which must not turn up among the results.
    ASSERT_EQ(decoder.DecodeFrame(0, nullptr, false, 0), VideoDecoder::RESULT_OK);
    std::vector<std::int64_t> tags;
    std::int64_t tag = 0;
    // A null buffer drops the picture but still delivers its tag. Units went in by coding order,
    // so rising tags show that each one stayed with its picture.
    while (decoder.GetNextFrame(0, nullptr, false, &tag) == VideoDecoder::RESULT_OK)
        tags.push_back(tag);
    ASSERT_EQ(tags.size(), stream.size());
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(tags[i], 1000 + static_cast<std::int64_t>(i));
    // The last call of the loop found nothing, and the text describes that call.
    EXPECT_STREQ(decoder.GetErrorString(), "No data available.");
}

TEST(VideoDecoder, FullRingWithoutWaitingDropsThePictureAndQuitWakesWaiters)
{
    const auto& stream = Stream();
    // A ring of one place with nobody taking pictures: the second picture that comes out finds no
    // room.
    VideoDecoder decoder(1, 1, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, false, 0, 0));
    int result = VideoDecoder::RESULT_OK;
    size_t fed = 0;
    // The counter also moves on after the refused unit, so the producer below starts with the unit
    // behind it.
    for (; fed < stream.size() && result == VideoDecoder::RESULT_OK; ++fed)
        result = decoder.DecodeFrame(static_cast<int>(stream[fed].data.size()), stream[fed].data.data(), false, 0);
    EXPECT_EQ(result, VideoDecoder::RESULT_NO_ROOM);
    EXPECT_EQ(decoder.GetLastError(), ERR_BUFFER_OVERFLOW);

    // A producer waiting for a free buffer is released by Quit.
    std::atomic<int> waited{-1};
    // The ring is still full, so this thread blocks at the next picture. There is no pause before
    // Quit: whether it comes before or during the wait, the result must be RESULT_QUIT.
    std::thread producer([&] {
        int r = VideoDecoder::RESULT_OK;
        for (size_t i = fed; i < stream.size() && r == VideoDecoder::RESULT_OK; ++i)
            r = decoder.DecodeFrame(static_cast<int>(stream[i].data.size()), stream[i].data.data(), true, 0);
        waited = r;
    });
    // A consumer waiting for a picture is released too.
    VideoDecoder empty(1, 2, 0);
    // This decoder gets no input at all, so its consumer could wait for ever without Quit.
    ASSERT_TRUE(empty.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, false, 0, 0));
    std::atomic<int> consumed{-1};
    std::thread consumer([&] { consumed = empty.GetNextFrame(0, nullptr, true, nullptr); });
    // Both calls must come before the joins, which would otherwise wait for threads that never
    // end.
    empty.Quit();
    decoder.Quit();
    producer.join();
    consumer.join();
    EXPECT_EQ(waited, VideoDecoder::RESULT_QUIT);
    EXPECT_EQ(consumed, VideoDecoder::RESULT_QUIT);
    EXPECT_STREQ(decoder.GetErrorString(), "Decoder has quitted and stopped working.");
    // Quit is final: even the empty unit is refused afterwards.
    EXPECT_EQ(decoder.DecodeAndQueue(0, nullptr), VideoDecoder::RESULT_QUIT);
}

TEST(VideoDecoder, DirectDecodeChecksTheCallersBuffer)
{
    const auto& stream = Stream();
    VideoDecoder decoder(1, 0, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_UYVY, true, 0, 0));
    // Empty input with no buffer is accepted as long as no picture comes out.
    EXPECT_EQ(decoder.DecodeFrame(0, stream[0].data.data(), 0, nullptr), VideoDecoder::RESULT_OK);
    // UYVY takes two bytes a pixel, 50688 in all. The next call offers one byte less and must fail
    // instead of writing a cut picture, unlike GetQueuedFrame, which fills a small buffer as far
    // as it goes.
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 2);
    // Low delay: the first picture comes out of its own access unit.
    EXPECT_EQ(decoder.DecodeFrame(static_cast<int>(stream[0].data.size()), stream[0].data.data(),
                                  static_cast<int>(picture.size()) - 1, picture.data()),
              VideoDecoder::RESULT_NO_ROOM);
    EXPECT_EQ(decoder.GetLastError(), ERR_BUFFER_OVERFLOW);
    // Cleared so that the values checked below can only come from the next decode, which repeats
    // the first unit.
    std::fill(picture.begin(), picture.end(), 0);
    ASSERT_EQ(decoder.DecodeFrame(static_cast<int>(stream[0].data.size()), stream[0].data.data(),
                                  static_cast<int>(picture.size()), picture.data()),
              VideoDecoder::RESULT_OK);
    EXPECT_EQ(picture[0], 128);  // Cb of a grey picture
    // UYVY keeps the limited range, so luma is compared directly, without the stretch to 0..255
    // that IndexOfBgra allows for. The margin of 2 is for the lossy encoding.
    EXPECT_NEAR(picture[1], qemtest::FixtureLuma(0), 2);
    int flags = 0;
    ASSERT_EQ(decoder.DecodeFrameExt(static_cast<int>(stream[1].data.size()), stream[1].data.data(),
                                     static_cast<int>(picture.size()), picture.data(), &flags),
              VideoDecoder::RESULT_OK);
    // The second unit in coding order cannot be a B picture, because the pictures that B pictures
    // refer to are coded before them.
    EXPECT_NE(flags & (VideoDecoder::PICTURE_I | VideoDecoder::PICTURE_P), 0);
    EXPECT_EQ(picture[0], 128);  // Cb of a grey picture
}

TEST(VideoDecoder, V210NeedsAnEvenWidth)
{
    const auto& stream = Stream();
    VideoDecoder decoder(1, 2, 0);
    // Start accepts the odd width. It is refused only when a picture is to be converted, hence the
    // loop until the first result other than RESULT_OK.
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_V210, false, 175, 0));
    int result = VideoDecoder::RESULT_OK;
    for (size_t i = 0; i < stream.size() && result == VideoDecoder::RESULT_OK; ++i)
        result = decoder.DecodeAndQueue(static_cast<int>(stream[i].data.size()), stream[i].data.data());
    EXPECT_EQ(result, VideoDecoder::RESULT_SETUP_FAILED);
    EXPECT_EQ(decoder.GetLastError(), ERR_VIDEO_SIZE);
}

TEST(VideoDecoder, AStreamThatChangesItsSizeIsRefusedNotOverread)
{
    // The pictures of a large stream, then those of a smaller one: the
    // scaler made for the first size must never read the smaller pictures.
    auto units = qemtest::EncodeMpeg2Video(kWidth, kHeight, 3, 12, 0);
    // The smaller pictures are appended as further units, so the decoder meets the new size in
    // mid-stream without a new Start.
    for (auto& picture : qemtest::EncodeMpeg2Video(kWidth / 2, kHeight / 2, 3, 12, 0))
        units.push_back(std::move(picture));
    VideoDecoder decoder(1, 4, 0);
    ASSERT_TRUE(decoder.Start(VIDEO_CODEC_MPEG2, VIDEO_PIXEL_BGRA, false, 0, 0));
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    int taken = 0, result = VideoDecoder::RESULT_OK;
    for (size_t i = 0; i < units.size() && result == VideoDecoder::RESULT_OK; ++i) {
        result = decoder.DecodeAndQueue(static_cast<int>(units[i].data.size()), units[i].data.data());
        // Also runs after the call that fails, so pictures queued before the change are still
        // counted.
        while (decoder.GetQueuedFrame(static_cast<int>(picture.size()), picture.data()) == VideoDecoder::RESULT_OK)
            ++taken;
    }
    EXPECT_EQ(result, VideoDecoder::RESULT_SETUP_FAILED);
    EXPECT_EQ(decoder.GetLastError(), ERR_VIDEO_SIZE);
    EXPECT_GE(taken, 2);  // the pictures of the first size (the last one may be dropped at the change)
    EXPECT_LE(taken, 3);
    int w = 0, h = 0, bytes = 0;
    // The output size stays that of the first pictures, so a buffer the caller has already
    // allocated still fits.
    ASSERT_TRUE(decoder.GetParameters(&w, &h, &bytes));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(bytes, kWidth * kHeight * 4);
}

TEST(AudioDecoder, DecodesMpegAudioIntoInterleavedSamples)
{
    const auto units = qemtest::EncodeMpegAudio(48000, 2, 6);
    ASSERT_GE(units.size(), 4u);
    AudioDecoder decoder(2);
    ASSERT_TRUE(decoder.Start(AUDIO_CODEC_MPEG, SAMPLE_S16, 0, 0));
    // A frame has 1152 samples for each channel; two channels of two bytes make 4608 bytes.
    std::vector<std::uint8_t> samples(1152 * 4);
    int filled = 0;
    int peak = 0;
    for (const auto& unit : units) {
        ASSERT_TRUE(decoder.Decode(samples.data(), static_cast<int>(samples.size()), &filled, unit.data(),
                                   static_cast<int>(unit.size())))
            << decoder.GetErrorString();
        EXPECT_EQ(filled, 1152 * 4);
        const auto* s = reinterpret_cast<const std::int16_t*>(samples.data());
        // Runs over both channels, 2304 interleaved values.
        for (int i = 0; i < 1152 * 2; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    }
    EXPECT_GT(peak, 6000);  // the tone's amplitude is 8000
    // The upper bound catches clicks and wrong scaling, which a lower bound alone would let
    // through.
    EXPECT_LT(peak, 10000);
    EXPECT_EQ(decoder.GetChannels(), 2);
    EXPECT_EQ(decoder.GetSampleRate(), 48000);

    // A buffer too small for a decoded frame fails with error 21.
    EXPECT_FALSE(decoder.Decode(samples.data(), 100, &filled, units[0].data(), static_cast<int>(units[0].size())));
    EXPECT_EQ(decoder.GetLastError(), ERR_BUFFER_OVERFLOW);
    // The failed call sets the count to 0, so the 4608 of the last good frame does not linger.
    EXPECT_EQ(filled, 0);

    // A frame with another channel count than the first is refused: the
    // output layout was made for two channels.
    const auto mono = qemtest::EncodeMpegAudio(48000, 1, 4);
    bool refused = false;
    for (const auto& unit : mono) {
        // The first refusal may come at any of the mono units, so the loop only notes that there
        // was one and checks its error.
        if (!decoder.Decode(samples.data(), static_cast<int>(samples.size()), &filled, unit.data(),
                            static_cast<int>(unit.size()))) {
            refused = true;
            EXPECT_EQ(decoder.GetLastError(), ERR_DECODER_PARAMETER);
        }
    }
    EXPECT_TRUE(refused);
    // The refused frames leave the reported format as it was.
    EXPECT_EQ(decoder.GetChannels(), 2);
}

TEST(AudioDecoder, RingAndStartErrors)
{
    for (int kind : {1, 2, 12}) {
        AudioDecoder decoder(1);
        EXPECT_FALSE(decoder.Start(kind, SAMPLE_S16, 0, 0));
        EXPECT_EQ(decoder.GetLastError(), ERR_UNKNOWN_CODEC);
    }
    AudioDecoder badType(1);
    // The codec is valid here, so the error must come from the sample type.
    EXPECT_FALSE(badType.Start(AUDIO_CODEC_MPEG, 2, 0, 0));
    EXPECT_EQ(badType.GetLastError(), ERR_SAMPLE_FORMAT);

    const auto units = qemtest::EncodeMpegAudio(48000, 2, 4);
    AudioDecoder decoder(1);
    ASSERT_TRUE(decoder.Start(AUDIO_CODEC_MPEG, SAMPLE_S32, 0, 0));
    for (const auto& unit : units)
        ASSERT_EQ(decoder.DecodeSampleFrame(static_cast<int>(unit.size()), unit.data(), false), AudioDecoder::RESULT_OK);
    // The ring counts sample frames, not single values: two channels do not double the number.
    EXPECT_EQ(decoder.GetSamplesInRing(), 1152 * static_cast<int>(units.size()));
    // Six seconds rounded up to whole audio frames: 288000 / 1152 = 250, plus 1, gives 251 * 1152
    // = 289152.
    EXPECT_EQ(decoder.GetRingCapacity(), 1152 * (6 * 48000 / 1152 + 1));
    // The mark lies half a second, likewise rounded up, below the capacity: 21 * 1152 = 24192
    // less, so 264960.
    EXPECT_EQ(decoder.GetLevelMark(), decoder.GetRingCapacity() - 1152 * (24000 / 1152 + 1));
    // Two channels of four bytes each.
    EXPECT_EQ(decoder.GetBytesPerSampleFrame(), 8);
    EXPECT_FALSE(decoder.IsEndOfStream());
    // For audio too an empty unit marks the end of the stream; the flag is false until then.
    EXPECT_EQ(decoder.DecodeSampleFrame(0, nullptr, false), AudioDecoder::RESULT_OK);
    EXPECT_TRUE(decoder.IsEndOfStream());
    decoder.Flush();
    EXPECT_EQ(decoder.GetSamplesInRing(), 0);
    decoder.Quit();
    // After Quit the state is reported before the input matters, so one byte of a frame is enough
    // here.
    EXPECT_EQ(decoder.DecodeSampleFrame(1, units[0].data(), false), AudioDecoder::RESULT_QUIT);
}

}  // namespace
