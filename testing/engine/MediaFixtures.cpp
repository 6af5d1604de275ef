/*
 * Makes synthetic test media in memory: MPEG-2 pictures and MPEG audio units through libavcodec,
 * and raw UYVY pictures. What a picture shows follows from its size, index and variant alone, so a
 * reader can work out the expected colours, with the probe functions giving places to sample them.
 * The coded and raw makers share the same drawing code, PatternAt for the still quadrants and
 * MovingRows for the moving stripes. For video, EncodeMpeg2 draws into one reused frame, sends it
 * and collects the packets as they come, then flushes the encoder. Failures of the checked library
 * calls are thrown as std::runtime_error.
 */
#include "testing/engine/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qemtest {

namespace {

// The libav free functions take the address of a pointer and null it; here that is the local
// parameter, while the unique_ptr handles its own.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Throwing unwinds through the unique_ptr owners above, so contexts, frames and packets are freed
// on each failure.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

char TypeOf(const AVPacket* packet, const std::vector<std::uint8_t>& data)
{
    // picture_coding_type sits in the picture header (start code 00 00 01 00).
    for (size_t i = 0; i + 5 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) {
            // After the start code come ten bits of temporal reference, then the three bits of the
            // type, so the type sits in bits 5 to 3 of the second byte: 0x10 gives 2, a P picture.
            const int type = (data[i + 5] >> 3) & 7;
            return type == 1 ? 'I' : type == 2 ? 'P' : type == 3 ? 'B' : '?';
        }
    }
    (void)packet;
    // No picture header was found.
    return '?';
}

}  // namespace

// The grey of flat picture n, from 16 to 235 for n of 0 or more. Steps of 23 keep neighbours
// apart: 0, 1 and 10 give 16, 39 and 26. The values repeat after 220 pictures.
int FixtureLuma(int n)
{
    return 16 + (n * 23) % 220;
}

YCbCr PatternColour(int variant, int quadrant)
{
    // Red, green, blue and yellow at 75 % (BT.601 studio range).
    static const YCbCr colours[4] = {{63, 102, 240}, {145, 54, 34}, {32, 240, 118}, {168, 44, 136}};
    // The second modulo brings negative sums into 0 to 3: quadrant 0 with variant -1 gives -1,
    // then 3, which is yellow. Raising the variant by one moves each colour on by one quadrant.
    return colours[((quadrant + variant) % 4 + 4) % 4];
}

// The centre of a quadrant as fractions of the picture size. The quadrants share the upper 7/8 of
// the height, each 7/16 high, so their centres lie at 7/32 and 21/32.
void PatternProbe(int quadrant, double& x, double& y)
{
    x = quadrant % 2 == 0 ? 0.25 : 0.75;
    y = quadrant < 2 ? 7.0 / 32.0 : 21.0 / 32.0;
}

namespace {

// The pattern's colour at (x, y) of picture n.
YCbCr PatternAt(int width, int height, int n, int variant, int x, int y)
{
    // The bottom eighth holds a bright block that moves with n; at a height of 288 it starts at
    // row 252.
    const int strip = height * 7 / 8;
    if (y >= strip) {
        const int block = std::max(1, width / 16);
        // The block crosses the width in 50 pictures and starts again: at width 720, picture 10
        // has it at x = 144 and picture 50 at 0. At the right edge it is cut off, not wrapped
        // round.
        const int at = static_cast<int>((static_cast<long>(n) * width / 50) % width);
        return x >= at && x < at + block ? YCbCr{235, 128, 128} : YCbCr{40, 128, 128};
    }
    // Quadrants count 0 and 1 along the top, 2 and 3 below, the order PatternProbe uses too.
    const int quadrant = (x >= width / 2 ? 1 : 0) + (y >= height * 7 / 16 ? 2 : 0);
    return PatternColour(variant, quadrant);
}

// The moving picture, made a row at a time. Along a stripe the phase of
// the stripes' waves is a function of u = x + slope * y + 6 n alone, and
// since the slope is 1 + 0.6 k, 5 u is a whole number: per picture, tables
// over 5 u hold the luma waves and the chroma, so that a pixel costs a
// table look-up instead of four sines and cosines. The tables are made
// anew for each picture (their luma depends on n), at a cost of a few
// thousand sines against millions of pixels.
class MovingRows {
public:
    // Fixes what does not change from picture to picture. The slope repeats every four variants
    // while the hue does not, so variants 0 and 4 differ in colour alone. The lower limits keep
    // the ident block at least 2 by 2 and the stripes' period at 16 pixels or more.
    MovingRows(int width, int height, int variant)
        : mWidth(width),
          mHeight(height),
          mIdentWidth(std::max(2, width / 4)),
          mIdentHeight(std::max(2, height / 4)),
          mFifths(3 * (variant % 4)),
          mPeriod(std::max(16.0, width / 6.0)),
          mHue(1.7 * variant)
    {
    }

    // Makes the tables of picture n; Row then gives its rows.
    void Picture(int n)
    {
        mN = n;
        // 5 u over the picture: 5 x + (5 + 3 k) y + 30 n, from 30 n on.
        const long first = 30L * n;
        // The bottom right pixel has the largest 5 u. At 720 by 576, variant 0 and picture 0 it is
        // 5 * 719 + 5 * 575 = 6470, so the tables get 6471 entries.
        const long last = first + 5L * std::max(0, mWidth - 1) + (5L + mFifths) * std::max(0, mHeight - 1);
        const size_t count = static_cast<size_t>(last - first + 1);
        mLuma.resize(count);
        mCb.resize(count);
        mCr.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const double u = static_cast<double>(first + static_cast<long>(i)) / 5.0;
            const double phase = u * 2.0 * M_PI / mPeriod;
            // Kept as int and unclamped, since Row still adds the texture. The waves stay between
            // 30 and 190.
            mLuma[i] = static_cast<int>(110 + 55 * std::sin(phase) + 25 * std::sin(0.37 * phase + n * 0.1));
            mCb[i] = static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(128 + 30 * std::cos(phase * 0.5 + mHue)), 16, 240));
            mCr[i] = static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(128 + 30 * std::sin(phase * 0.5 + 1.0 + mHue)), 16, 240));
        }
        // The disc goes round once in 50 pictures, from x at 0.75 of the width in picture 0 to
        // 0.25 in picture 25. Its lowest edge reaches 0.45 + 0.22 + 0.1 = 0.77 of the height and
        // so stays above the bar.
        const double turn = 2.0 * M_PI * n / 50.0;
        mDiscX = mWidth * (0.5 + 0.25 * std::cos(turn));
        mDiscY = mHeight * (0.45 + 0.22 * std::sin(turn));
        mRadius = mHeight / 10.0;
    }

    // Row y of the picture: the luma of every pixel into luma[0 .. width),
    // and with chroma the Cb and Cr of every even column x into cb[x / 2]
    // and cr[x / 2].
    void Row(int y, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr) const
    {
        // Picture must have run before, as it fills the tables and the disc's place used here. A
        // null cb means luma alone; cb and cr are given together or not at all.
        const int width = mWidth;
        const int n = mN;
        const bool identRow = y < mIdentHeight;
        // Draws one pixel of the ident block, the four colours of variant 0 whatever the variant
        // of the picture. MovingProbe points at the centres of its quarters.
        auto ident = [&](int x) {
            const YCbCr c = PatternColour(0, (x >= mIdentWidth / 2 ? 1 : 0) + (y >= mIdentHeight / 2 ? 2 : 0));
            luma[x] = c.y;
            if (cb && x % 2 == 0) {
                cb[x / 2] = c.cb;
                cr[x / 2] = c.cr;
            }
        };
        // The sweeping bar of the bottom eighth (below the ident block but
        // in the tiniest pictures).
        if (y >= mHeight * 7 / 8) {
            const int bar = std::max(1, width / 16);
            // The same path as the block in PatternAt, once across in 50 pictures.
            const int at = static_cast<int>((static_cast<long>(n) * width / 50) % width);
            for (int x = 0; x < width; ++x)
                luma[x] = x >= at && x < at + bar ? 235 : 30;
            if (cb)
                for (int x = 0; x < width; x += 2)
                    cb[x / 2] = cr[x / 2] = 128;
            for (int x = 0; identRow && x < std::min(width, mIdentWidth); ++x)
                ident(x);
            return;
        }
        // Stripes drifting diagonally: soft colours and a luma ripple, with
        // a little texture ((x * 7 + y * 13 + n * 5) mod 11 - 5) so that
        // every block carries detail. The variant turns the stripes and
        // their hues.
        const long rowStart = (5L + mFifths) * y;  // 5 u - 30 n at x = 0
        // The tables start at 30 n, so the offset of a pixel is 5 x + (5 + 3 k) y. For variant 1,
        // x = 10 and y = 4 that is 50 + 32 = 82, which is 5 times 10 + 1.6 * 4.
        const int* wave = mLuma.data() + rowStart;
        const std::uint8_t* waveCb = mCb.data() + rowStart;
        const std::uint8_t* waveCr = mCr.data() + rowStart;
        int texture = (y * 13 + n * 5) % 11;
        // The texture goes on by 7 modulo 11 without a division: 3, 10, 6, 2, 9. Subtracting 4 is
        // adding 7 and taking off 11.
        for (int x = 0; x < width; ++x, texture = texture + 7 >= 11 ? texture - 4 : texture + 7)
            luma[x] = static_cast<std::uint8_t>(std::clamp(wave[5 * x] + texture - 5, 16, 235));
        if (cb)
            for (int x = 0; x < width; x += 2) {
                cb[x / 2] = waveCb[5 * x];
                cr[x / 2] = waveCr[5 * x];
            }
        // The disc: radius a tenth of the height, on a circle around the
        // centre, over the stripes.
        const double dy = y - mDiscY, r2 = mRadius * mRadius, dy2 = dy * dy;
        // Rows the disc does not touch skip the search.
        if (dy2 <= r2) {
            // The span is a pixel wider than the disc on both sides and clipped to the picture;
            // the circle test in the loop decides which pixels are painted.
            const int from = std::max(0, static_cast<int>(std::floor(mDiscX - mRadius)) - 1);
            const int to = std::min(width - 1, static_cast<int>(std::ceil(mDiscX + mRadius)) + 1);
            for (int x = from; x <= to; ++x) {
                const double dx = x - mDiscX;
                if (dx * dx + dy2 <= r2) {
                    luma[x] = 225;
                    if (cb && x % 2 == 0)
                        cb[x / 2] = cr[x / 2] = 128;
                }
            }
        }
        // The ident block comes last, so that neither stripes nor disc can cover the colours a
        // probe reads.
        for (int x = 0; identRow && x < std::min(width, mIdentWidth); ++x)
            ident(x);
    }

private:
    int mWidth, mHeight;
    int mIdentWidth, mIdentHeight;
    int mFifths;  // 5 (slope - 1), the slope being 1 + 0.6 (variant mod 4)
    double mPeriod, mHue;
    // Set by Picture together with the tables and the disc; Row just reads them.
    int mN = 0;
    std::vector<int> mLuma;
    std::vector<std::uint8_t> mCb, mCr;
    double mDiscX = 0, mDiscY = 0, mRadius = 0;
};

// The picture kinds a frame is filled with.
enum class Kind { Flat, Pattern, Moving };

// Fills a 4:2:0 frame with picture n: the flat grey of its index, the test
// pattern or the moving picture of a variant (rows from `rows`).
void FillPicture(AVFrame* frame, int width, int height, int n, Kind kind, int variant, MovingRows* rows)
{
    // rows is needed for this kind alone and may be null for the others.
    if (kind == Kind::Moving) {
        rows->Picture(n);
        for (int y = 0; y < height; ++y) {
            // In 4:2:0 a chroma row serves two luma rows, so chroma is taken from even rows: row 6
            // fills chroma row 3, row 7 gives luma alone.
            const bool chroma = y % 2 == 0;
            rows->Row(y, frame->data[0] + y * frame->linesize[0],
                      chroma ? frame->data[1] + (y / 2) * frame->linesize[1] : nullptr,
                      chroma ? frame->data[2] + (y / 2) * frame->linesize[2] : nullptr);
        }
        return;
    }
    if (kind == Kind::Flat) {
        // Rows lie linesize bytes apart, which may be more than the width, so each row is filled
        // by itself.
        for (int y = 0; y < height; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], FixtureLuma(n), static_cast<size_t>(width));
        for (int y = 0; y < height / 2; ++y) {
            std::memset(frame->data[1] + y * frame->linesize[1], 128, static_cast<size_t>(width / 2));
            std::memset(frame->data[2] + y * frame->linesize[2], 128, static_cast<size_t>(width / 2));
        }
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const YCbCr c = PatternAt(width, height, n, variant, x, y);
            frame->data[0][y * frame->linesize[0] + x] = c.y;
            // Each 2 by 2 block takes the chroma of its top left pixel.
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = c.cb;
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = c.cr;
            }
        }
}

// Encodes pictures first to first + count - 1 of a kind. The result is in coding order, which
// differs from display order once there are B pictures: one coded as I0 P3 B1 B2 comes back with
// display indexes 0, 3, 1, 2.
std::vector<EncodedPicture> EncodeMpeg2(int width, int height, int count, int gop, int bFrames, Kind kind,
                                        int variant, int first = 0)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    Check(codec != nullptr, "no MPEG-2 encoder");
    Context context(avcodec_alloc_context3(codec));
    Check(context != nullptr, "no encoder context");
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per picture, so that a pts is simply the picture's index.
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->gop_size = gop;
    context->max_b_frames = bFrames;
    if (kind == Kind::Moving) {
        // About 0.6 bits a pixel at 25 frames a second, as a preview stream.
        context->bit_rate = static_cast<std::int64_t>(width) * height * 15;
        // Peaks may reach one and a half times the mean rate. The buffer holds one second at that
        // mean, capped at 1 << 28 so that it fits an int for large pictures.
        context->rc_max_rate = context->bit_rate * 3 / 2;
        context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(context->bit_rate, 1 << 28));
    } else {
        // Flat and pattern pictures are coded at a fixed, fine quantiser instead of a bit rate, so
        // their colours stay close to what was drawn.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * 2;
    }
    context->thread_count = 1;
    Check(avcodec_open2(context.get(), codec, nullptr) == 0, "cannot open the MPEG-2 encoder");

    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    Check(av_frame_get_buffer(frame.get(), 0) == 0, "no frame buffer");

    // One object serves the whole run, so the memory of its tables is reused from picture to
    // picture.
    std::unique_ptr<MovingRows> rows;
    if (kind == Kind::Moving)
        rows = std::make_unique<MovingRows>(width, height, variant);
    std::vector<EncodedPicture> pictures;
    // Takes the packets that are ready. It runs after each picture because an encoder with unread
    // output can refuse the next one.
    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            EncodedPicture picture;
            picture.data.assign(packet->data, packet->data + packet->size);
            // The pts is the n given to the frame, so the indexes start at first, not at 0.
            picture.displayIndex = static_cast<int>(packet->pts);
            picture.type = TypeOf(packet.get(), picture.data);
            pictures.push_back(std::move(picture));
            av_packet_unref(packet.get());
        }
    };
    for (int n = first; n < first + count; ++n) {
        // The encoder may still refer to the buffer of an earlier picture, for instance one
        // waiting to become a B picture. This makes a new buffer in that case; without it, drawing
        // would change the waiting picture.
        Check(av_frame_make_writable(frame.get()) == 0, "frame not writable");
        FillPicture(frame.get(), width, height, n, kind, variant, rows.get());
        frame->pts = n;
        Check(avcodec_send_frame(context.get(), frame.get()) == 0, "cannot encode a picture");
        drain();
    }
    // A null frame tells the encoder that no more input follows, and the last drain then gets the
    // pictures it held back.
    Check(avcodec_send_frame(context.get(), nullptr) == 0, "cannot drain the encoder");
    drain();
    return pictures;
}

}  // namespace

std::vector<EncodedPicture> EncodeMpeg2Video(int width, int height, int count, int gop, int bFrames)
{
    return EncodeMpeg2(width, height, count, gop, bFrames, Kind::Flat, 0);
}

// A negative variant counts as 0.
std::vector<EncodedPicture> EncodeMpeg2Pattern(int width, int height, int count, int variant, int gop, int bFrames)
{
    return EncodeMpeg2(width, height, count, gop, bFrames, Kind::Pattern, std::max(0, variant));
}

std::vector<EncodedPicture> EncodeMpeg2Moving(int width, int height, int count, int variant, int gop, int bFrames,
                                              int first)
{
    return EncodeMpeg2(width, height, count, gop, bFrames, Kind::Moving, std::max(0, variant), std::max(0, first));
}

// The centre of a quarter of the ident block, as fractions of the picture size: the block covers a
// quarter of each side, so the centres lie at 1/16 and 3/16.
void MovingProbe(int quadrant, double& x, double& y)
{
    x = quadrant % 2 == 0 ? 0.0625 : 0.1875;
    y = quadrant < 2 ? 0.0625 : 0.1875;
}

// Encodes a sine tone, the same in all channels, into at most count units of MPEG layer II audio.
std::vector<std::vector<std::uint8_t>> EncodeMpegAudio(int sampleRate, int channels, int count, double frequency)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    Check(codec != nullptr, "no MPEG audio encoder");
    Context context(avcodec_alloc_context3(codec));
    Check(context != nullptr, "no encoder context");
    // Interleaved 16-bit samples: data[0] holds all channels, which the indexing of samples below
    // relies on.
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->bit_rate = 192000;
    Check(avcodec_open2(context.get(), codec, nullptr) == 0, "cannot open the MPEG audio encoder");

    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    // The frame size is known once the encoder is open, so the frame can be set up no earlier. For
    // this codec it is 1152 samples.
    frame->nb_samples = context->frame_size;
    frame->sample_rate = sampleRate;
    Check(av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) == 0, "no channel layout");
    Check(av_frame_get_buffer(frame.get(), 0) == 0, "no frame buffer");

    std::vector<std::vector<std::uint8_t>> units;
    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    // Runs on across the frames, so that the sine has no jump where one unit meets the next.
    long position = 0;
    for (int n = 0; n < count; ++n) {
        Check(av_frame_make_writable(frame.get()) == 0, "frame not writable");
        auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i, ++position) {
            const double v = std::sin(2.0 * M_PI * frequency * static_cast<double>(position) / sampleRate);
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] = static_cast<std::int16_t>(8000.0 * v);
        }
        // Counts in samples: with 1152 samples a frame, frame 2 starts at 2304.
        frame->pts = n * static_cast<long>(frame->nb_samples);
        Check(avcodec_send_frame(context.get(), frame.get()) == 0, "cannot encode audio");
        drain();
    }
    Check(avcodec_send_frame(context.get(), nullptr) == 0, "cannot drain the encoder");
    drain();
    // Flushing can bring out a unit more than the frames sent; the caller gets no more than it
    // asked for.
    if (static_cast<int>(units.size()) > count)
        units.resize(static_cast<size_t>(count));
    return units;
}

// The raw counterpart of a flat picture from EncodeMpeg2Video, with the same grey for the same n.
// Four bytes, Cb Y Cr Y, carry two pixels, so the number of pixels is taken to be even.
std::vector<std::uint8_t> MakeUyvyPicture(int width, int height, int n)
{
    std::vector<std::uint8_t> picture(static_cast<size_t>(width) * height * 2);
    const auto luma = static_cast<std::uint8_t>(FixtureLuma(n));
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 128;
        picture[i + 1] = luma;
        picture[i + 2] = 128;
        picture[i + 3] = luma;
    }
    return picture;
}

namespace {

// Draws the moving picture for Kind::Moving and the pattern for any other kind.
std::vector<std::uint8_t> MakeUyvy(Kind kind, int width, int height, int n, int variant)
{
    std::vector<std::uint8_t> picture(static_cast<size_t>(width) * height * 2);
    if (kind == Kind::Moving) {
        // Cb and Cr of each pair are those of its left pixel.
        MovingRows rows(width, height, variant);
        rows.Picture(n);
        // Chroma has an entry for each even column, so an odd width needs the one more that the
        // rounding up gives.
        std::vector<std::uint8_t> luma(static_cast<size_t>(width)), cb(static_cast<size_t>(width + 1) / 2),
            cr(cb.size());
        for (int y = 0; y < height; ++y) {
            // Chroma is asked for in each row, since UYVY halves it across the width alone, where
            // FillPicture takes it from every second row.
            rows.Row(y, luma.data(), cb.data(), cr.data());
            std::uint8_t* p = &picture[static_cast<size_t>(y) * width * 2];
            // Pixels go in pairs; at an odd width the last column keeps the zeros the vector began
            // with.
            for (int x = 0; x + 1 < width; x += 2, p += 4) {
                p[0] = cb[x / 2];
                p[1] = luma[x];
                p[2] = cr[x / 2];
                p[3] = luma[x + 1];
            }
        }
        return picture;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x + 1 < width; x += 2) {
            const YCbCr left = PatternAt(width, height, n, variant, x, y);
            const YCbCr right = PatternAt(width, height, n, variant, x + 1, y);
            std::uint8_t* p = &picture[(static_cast<size_t>(y) * width + x) * 2];
            // The pair shares the chroma of its left pixel; the right one gives just its luma.
            p[0] = left.cb;
            p[1] = left.y;
            p[2] = left.cr;
            p[3] = right.y;
        }
    return picture;
}

}  // namespace

std::vector<std::uint8_t> MakeUyvyPattern(int width, int height, int n, int variant)
{
    return MakeUyvy(Kind::Pattern, width, height, n, variant);
}

// Draws with the same MovingRows as EncodeMpeg2Moving, so for one size, index and variant from 0
// up, the luma is the same as the encoder was given.
std::vector<std::uint8_t> MakeUyvyMoving(int width, int height, int n, int variant)
{
    return MakeUyvy(Kind::Moving, width, height, n, variant);
}

}  // namespace qemtest
