// QuickTime Animation codec: the coded form of the cases that decide between
// skip, repeat and literal codes, key-frame cadence, refused sizes, decoder
// bounds, and both directions against libavcodec's qtrle codec.
#include "omek/codec/QemQtRle.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool HasText(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& t : capture.OmekTexts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

// A frame of width x height RGB pixels; pixel (x, y) from the callback.
template <class F>
Bytes Frame(int width, int height, int pitch, F pixel)
{
    // Bytes between the end of a line's pixels and the pitch stay zero.
    Bytes frame(std::size_t(pitch) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            std::uint8_t* p = &frame[std::size_t(y) * pitch + x * 3];
            p[0] = std::uint8_t(v >> 16);
            p[1] = std::uint8_t(v >> 8);
            p[2] = std::uint8_t(v);
        }
    return frame;
}

// Neighbouring pixels differ at every x, so a line of these offers the encoder nothing to repeat.
std::uint32_t Distinct(int x, int) { return std::uint32_t(x) * 0x010203u + 7; }

// Encodes one frame and cuts the buffer to the bytes filled. The extra 4096 bytes leave room for
// headers and codes on tiny frames. A refused frame marks the test as failed but does not stop it,
// so callers still check the size before they index into the result.
Bytes Encode(qtrle::Encoder& encoder, const Bytes& frame, int* temporalReference = nullptr, bool key = false)
{
    Bytes out(frame.size() * 2 + 4096);
    std::int32_t filled = 0, tr = -1;
    EXPECT_TRUE(encoder.Encode(frame.data(), int(frame.size()), out.data(), int(out.size()), filled, tr, key));
    out.resize(std::size_t(filled));
    if (temporalReference)
        *temporalReference = tr;
    return out;
}

// The codes of the single coded line of a one-line frame (after the
// 14-byte header and the skip byte), with pixels left out.
Bytes LineCodes(const Bytes& coded, int bpp)
{
    Bytes codes;
    std::size_t i = 15;
    while (i < coded.size()) {
        const std::int8_t c = std::int8_t(coded[i++]);
        codes.push_back(std::uint8_t(c));
        if (c == -1)
            break;
        // A zero code is followed by a skip count, which is kept because the cases compare it. A
        // negative code has one pixel behind it and a positive one has that many, so a literal of
        // 127 at 3 bytes a pixel steps over 381 bytes.
        if (c == 0)
            codes.push_back(coded[i++]);
        else if (c < -1)
            i += std::size_t(bpp);
        else
            i += std::size_t(c) * bpp;
    }
    return codes;
}

TEST(QtRle, CodedFormOfTheDecidingCases)
{
    struct Case {
        const char* name;
        int width;
        std::uint32_t (*previous)(int, int);  // null: key frame
        std::uint32_t (*current)(int, int);
        Bytes skipByteAndCodes;
    };
    // Skip values are stored one higher than the pixels skipped: 255 passes over 254, and 0
    // followed by 47 passes over 46 more, 300 in all. Repeats are negative bytes: 0x80 is 128
    // pixels, 0xD4 is 44, 0xFB is 5 and 0xFA is 6. In the fourth case pixel 0 is a literal, "0, 4"
    // skips pixels 1 to 3, 0xFB covers 4 to 8 and a last literal writes pixel 9. 0xFF ends each
    // line.
    const Case cases[] = {
        {"300 equal pixels repeat 128, 128, 44", 300, nullptr, [](int, int) { return 0x102030u; },
         {1, 0x80, 0x80, 0xD4, 0xFF}},
        {"200 distinct pixels are literals of 127 and 73", 200, nullptr, Distinct, {1, 127, 73, 0xFF}},
        {"300 unchanged of 400 skip 254 then 46", 400, Distinct,
         [](int x, int y) { return x < 300 ? Distinct(x, y) : 0xABCDEFu + std::uint32_t(x); },
         {255, 0, 47, 100, 0xFF}},
        {"unchanged run of 3 before a repeat of 5 is skipped", 10,
         [](int x, int) { return x >= 1 && x <= 3 ? std::uint32_t(x) : 0u; },
         [](int x, int) { return x >= 1 && x <= 3 ? std::uint32_t(x) : x >= 4 && x <= 8 ? 5u : 8u; },
         {1, 1, 0, 4, 0xFB, 1, 0xFF}},
        {"unchanged run of 2 inside a repeat of 6 loses to the repeat", 8,
         [](int x, int) { return x == 2 || x == 3 ? 5u : 99u; },
         [](int x, int) { return x < 2 ? std::uint32_t(x + 1) : 5u; }, {1, 2, 0xFA, 0xFF}},
        {"a skip reaching the end of the line writes nothing", 10, Distinct,
         [](int x, int y) { return x < 2 ? 1000u + x : Distinct(x, y); }, {1, 2, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtrle::Encoder encoder;
        ASSERT_TRUE(encoder.Init(24, c.width, 1, c.width * 3));
        // Encoding the previous picture first gives the encoder its history, so the frame under
        // test is coded as a change against it. Without a previous picture the frame under test is
        // the encoder's first and so a key frame.
        if (c.previous)
            Encode(encoder, Frame(c.width, 1, c.width * 3, c.previous));
        const Bytes coded = Encode(encoder, Frame(c.width, 1, c.width * 3, c.current));
        // Byte 14 and the codes from byte 15 on are read below, so a shorter result has to stop
        // the test here.
        ASSERT_GE(coded.size(), 16u);
        // The first four bytes hold the size of the whole coded frame, highest byte first, with
        // these four counted in.
        EXPECT_EQ((std::size_t(coded[0]) << 24) | (std::size_t(coded[1]) << 16) | (std::size_t(coded[2]) << 8) |
                      coded[3],
                  coded.size());
        Bytes got{coded[14]};
        const Bytes codes = LineCodes(coded, 3);
        got.insert(got.end(), codes.begin(), codes.end());
        EXPECT_EQ(got, c.skipByteAndCodes);
        // The decoder rebuilds the frame from the same history.
        qtrle::Decoder decoder;
        ASSERT_TRUE(decoder.Init(24, c.width, 1));
        Bytes out(std::size_t(c.width) * 3);
        std::int32_t written = 0;
        // A change frame only decodes onto the picture it was coded against. A second encoder
        // produces that picture as its own first frame, and the decoder takes it in before the
        // frame under test.
        if (c.previous) {
            qtrle::Encoder keyEncoder;
            ASSERT_TRUE(keyEncoder.Init(24, c.width, 1, c.width * 3));
            const Bytes key = Encode(keyEncoder, Frame(c.width, 1, c.width * 3, c.previous));
            ASSERT_TRUE(decoder.Decode(key.data(), int(key.size()), out.data(), int(out.size()), written));
        }
        ASSERT_TRUE(decoder.Decode(coded.data(), int(coded.size()), out.data(), int(out.size()), written));
        EXPECT_EQ(out, Frame(c.width, 1, c.width * 3, c.current));
    }
}

TEST(QtRle, KeyFrameHeaderAndUnchangedFrame)
{
    const int w = 16, h = 4;
    qtrle::Encoder encoder;
    ASSERT_TRUE(encoder.Init(24, w, h, w * 3));
    const Bytes frame = Frame(w, h, w * 3, [](int x, int y) { return std::uint32_t(x * 31 + y * 1000); });
    int tr = -1;
    const Bytes key = Encode(encoder, frame, &tr);
    EXPECT_EQ(tr, 0);
    const Bytes header{0, 8, 0, 0, 0, 0, 0, h, 0, 0};
    EXPECT_EQ(Bytes(key.begin() + 4, key.begin() + 14), header);
    EXPECT_EQ(key[14], 1);  // every line starts with skip byte 1; the first shown here

    const Bytes same = Encode(encoder, frame, &tr);
    EXPECT_EQ(tr, 1);
    // An unchanged frame shrinks to 15 bytes: the size, the flags, a starting line equal to the
    // height, a line count of 0 and one closing skip byte of 0. No line is coded, and a decoder
    // keeps its picture.
    const Bytes expected{0, 0, 0, 15, 0, 8, 0, h, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(same, expected);
}

TEST(QtRle, KeyFramesEveryTwentyFifthAndForced)
{
    qtrle::Encoder encoder;
    ASSERT_TRUE(encoder.Init(32, 4, 2, 16));
    Bytes frame(32, 1);
    std::vector<int> keys;
    for (int n = 0; n < 60; ++n) {
        int tr = -1;
        // One byte changes before each call, so no frame equals the one before it.
        frame[n % 32] ^= 0x55;
        Encode(encoder, frame, &tr, n == 30);
        if (tr == 0)
            keys.push_back(n);
    }
    // A temporal reference of 0 marks a key frame. The forced one at 30 restarts the count of 25,
    // which puts the next at 55 and not at 50.
    EXPECT_EQ(keys, (std::vector<int>{0, 25, 30, 55}));
}

TEST(QtRle, RefusedSizesAndDepths)
{
    QemLog::Capture capture;
    {
        qtrle::Encoder wide;
        // Init takes a width of 2049; the refusal comes in Encode, from the check on the line
        // costs that the log names.
        ASSERT_TRUE(wide.Init(24, 2049, 1, 2049 * 3));
        // The output has 20000 bytes for a frame of 6147, so lack of room is not what makes Encode
        // fail.
        Bytes frame(2049 * 3, 1), out(20000);
        std::int32_t filled = 0, tr = 0;
        EXPECT_FALSE(wide.Encode(frame.data(), int(frame.size()), out.data(), int(out.size()), filled, tr, false));
        EXPECT_TRUE(HasText(capture, "GetLineRepeatCosts - !(pCost && allocated >= mWidth)"));
    }
    qtrle::Encoder e;
    EXPECT_FALSE(e.Init(16, 4, 4, 8));
    EXPECT_FALSE(e.Init(24, 10, 4, 29));  // pitch below one line
    // The pitch is exactly 30000 pixels of 4 bytes, so only the product is at issue: 3,600,000,000
    // is more than a signed 32-bit size can hold.
    EXPECT_FALSE(e.Init(32, 30000, 30000, 120000));  // height x pitch beyond 32 bits
    ASSERT_TRUE(e.Init(24, 10, 4, 30));
    // An encoder that is already set up refuses a second Init, even with the same values. The
    // refused calls before it did not stop the first good one.
    EXPECT_FALSE(e.Init(24, 10, 4, 30));
    // A frame of 4 lines at a pitch of 30 needs 120 bytes; this one is a single byte short.
    Bytes small(119), out(1000);
    std::int32_t filled = 0, tr = 0;
    EXPECT_FALSE(e.Encode(small.data(), int(small.size()), out.data(), int(out.size()), filled, tr, false));
    Bytes frame(120);
    // Here the frame is complete, but 13 bytes of output cannot hold even the 14-byte header.
    EXPECT_FALSE(e.Encode(frame.data(), int(frame.size()), out.data(), 13, filled, tr, false));

    qtrle::Decoder d;
    EXPECT_FALSE(d.Init(16, 4, 4));
    EXPECT_TRUE(HasText(capture, "qtrle::Decoder::Init - unsupported pixel depth"));
    EXPECT_FALSE(d.Init(32, 40000, 40000));
}

TEST(QtRle, DecoderBounds)
{
    const int w = 4, h = 2;
    // Each call gets a new decoder, so its reference is the grey start picture and no input
    // depends on an earlier one. The output is cleared to 0 first, which shows that any 128 found
    // in it was written by the decoder.
    auto decode = [&](const Bytes& in, Bytes* out) {
        qtrle::Decoder d;
        EXPECT_TRUE(d.Init(24, w, h));
        out->assign(std::size_t(w) * 3 * h, 0);
        std::int32_t written = 0;
        return d.Decode(in.data(), int(in.size()), out->data(), int(out->size()), written);
    };
    Bytes out;
    // Skip byte 0 on the first coded line: the frame stays the reference.
    ASSERT_TRUE(decode({0, 0, 0, 15, 0, 8, 0, 0, 0, 0, 0, 2, 0, 0, 0}, &out));
    EXPECT_EQ(out, Bytes(std::size_t(w) * 3 * h, 128));
    // Without 0x0008 every line is coded from line 0.
    ASSERT_TRUE(decode({0, 0, 0, 0, 0, 0, 1, 0xFC, 9, 8, 7, 0xFF, 3, 0x01, 1, 2, 3, 0xFF}, &out));
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[11], 7);
    EXPECT_EQ(out[12], 128);
    EXPECT_EQ(Bytes(out.begin() + 18, out.begin() + 21), (Bytes{1, 2, 3}));
    // The picture is 4 by 2, and each entry breaks one bound. A skip byte of 3 starts at x 2, so a
    // repeat of 3 would end at 5; the skip code 7 moves on by 6; the literal of 2 needs 6 bytes
    // and finds 3.
    const Bytes bad[] = {
        {0, 0, 0, 0, 0},                                          // header cut short
        {0, 0, 0, 0, 0, 8, 0, 0, 0},                              // partial-frame fields cut short
        {0, 0, 0, 0, 0, 8, 0, 3, 0, 0, 0, 1, 0, 0, 1, 0xFF},      // starting line beyond the frame
        {0, 0, 0, 0, 0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF},  // literal of 5 in 4
        {0, 0, 0, 0, 0, 0, 3, 0xFD, 1, 1, 1, 0xFF},               // repeat of 3 from x 2
        {0, 0, 0, 0, 0, 0, 7, 0xFF},                              // skip to x 6
        {0, 0, 0, 0, 0, 0, 1, 0, 7, 0xFF},                        // skip code past the width
        {0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 3},                        // literal pixels missing
        {0, 0, 0, 0, 0, 0, 1, 0xFE},                              // repeat pixel missing
    };
    for (const Bytes& b : bad)
        EXPECT_FALSE(decode(b, &out)) << b.size();
    qtrle::Decoder d;
    Bytes in(20), tiny(5);
    std::int32_t written = 0;
    EXPECT_FALSE(d.Decode(in.data(), 20, tiny.data(), 5, written));  // not initialised
    ASSERT_TRUE(d.Init(24, w, h));
    EXPECT_FALSE(d.Decode(in.data(), 20, tiny.data(), 5, written));  // output too small
}

TEST(QtRle, RoundTripWithPaddedLines)
{
    // The fixed seed makes every run test the same pictures.
    std::mt19937 random(7);
    for (int bits : {24, 32}) {
        // The encoder reads lines with 13 bytes of padding, 304 bytes apart at 24 bits, while the
        // decoder writes them packed at 291. That is why the comparison below goes line by line
        // with two different strides.
        const int w = 97, h = 23, bpp = bits / 8, pitch = w * bpp + 13;
        qtrle::Encoder encoder;
        qtrle::Decoder decoder;
        ASSERT_TRUE(encoder.Init(bits, w, h, pitch));
        ASSERT_TRUE(decoder.Init(bits, w, h));
        Bytes frame(std::size_t(pitch) * h);
        for (auto& b : frame)
            b = std::uint8_t(random() % 3);
        // Thirty frames pass the key frame at 25, so the run covers change frames on both sides of
        // a second key frame.
        for (int n = 0; n < 30; ++n) {
            // Change a few blocks per frame so skips, repeats and literals mix.
            for (int k = 0; k < 5; ++k) {
                const int y = int(random() % h), x = int(random() % w), len = int(random() % 40);
                for (int i = 0; i < len && x + i < w; ++i)
                    for (int c = 0; c < bpp; ++c)
                        frame[std::size_t(y) * pitch + (x + i) * bpp + c] = std::uint8_t(random() % 4);
            }
            const Bytes coded = Encode(encoder, frame);
            Bytes out(std::size_t(w) * bpp * h);
            std::int32_t written = 0;
            ASSERT_TRUE(decoder.Decode(coded.data(), int(coded.size()), out.data(), int(out.size()), written));
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(&out[std::size_t(y) * w * bpp], &frame[std::size_t(y) * pitch],
                                         std::size_t(w) * bpp))
                    << "bits " << bits << " frame " << n << " line " << y;
        }
    }
}

// A plain decoder written from the format's description: each code read and
// bounds-checked one at a time onto a reference picture. Returns false where
// the coded frame breaks a bound; the picture keeps what was written so far.
bool PlainDecode(const Bytes& in, Bytes& picture, int w, int h, int bpp)
{
    std::size_t at = 0;
    // Reads a number of the given bytes, highest first. When too few bytes are left it returns
    // false and moves neither the position nor v.
    auto get = [&](int bytes, std::int32_t& v) {
        if (at + std::size_t(bytes) > in.size())
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | in[at++];
        return true;
    };
    std::int32_t v = 0, header = 0, start = 0, count = h;
    if (!get(4, v) || !get(2, header))
        return false;
    // Bit 0x0008 brings four more fields: starting line, filler, line count, filler. v only takes
    // in the filler. Without the bit, start and count keep their defaults of 0 and the full
    // height.
    if ((header & 8) && !(get(2, start) && get(2, v) && get(2, count) && get(2, v)))
        return false;
    // A start equal to the height is valid: the encoder writes it for an unchanged frame, and the
    // loop below then runs zero times.
    if (start > h)
        return false;
    for (int line = start; line < std::min(h, start + count); ++line) {
        std::int32_t n = 0;
        if (!get(1, n))
            return false;
        // A skip byte of 0 ends the whole frame, not just the line, and counts as success.
        if (n == 0)
            return true;
        // The stored value is one above the pixels skipped, so 1 starts at x 0. Ending up exactly
        // at the width is allowed.
        int x = n - 1;
        if (x > w)
            return false;
        for (;;) {
            std::int32_t raw = 0;
            if (!get(1, raw))
                return false;
            const int code = std::int8_t(raw);
            if (code == -1)
                break;
            // A skip inside the line uses the same offset by one. A value of 0 ends the line, as
            // 0xFF does.
            if (code == 0) {
                if (!get(1, n))
                    return false;
                if (n == 0)
                    break;
                if (x + n - 1 > w)
                    return false;
                x += n - 1;
                continue;
            }
            // 0xFC reads as -4: four pixels out of one stored pixel. A positive 4 takes four
            // stored pixels.
            const int pixels = code < 0 ? -code : code, bytes = code < 0 ? bpp : code * bpp;
            // Both bounds are checked before the first pixel is copied, so a refused code changes
            // nothing while the codes before it stay in the picture. The comparison with the fast
            // decoder after damaged input relies on this.
            if (x + pixels > w || at + std::size_t(bytes) > in.size())
                return false;
            // For a repeat the source offset stays at 0, so the same pixel is copied each time; at
            // moves on only after the loop.
            for (int i = 0; i < pixels; ++i, ++x)
                std::memcpy(&picture[(std::size_t(line) * w + x) * bpp], &in[at + (code < 0 ? 0 : i * bpp)],
                            std::size_t(bpp));
            at += std::size_t(bytes);
        }
    }
    return true;
}

// Both decoding entry points (picture copied out, picture kept in the
// decoder) against the plain decoder, frame by frame, over depths and sizes,
// on whole coded frames and on every frame cut short or with a byte changed.
TEST(QtRle, FastDecoderMatchesPlainDecoder)
{
    // The sizes run from a single pixel to lines of 260 and 300, wider than one repeat of 128 or
    // one skip of 254 can cover.
    struct Case {
        int bits, w, h;
    } const cases[] = {{24, 1, 1}, {32, 1, 1}, {24, 97, 23}, {32, 97, 23}, {24, 300, 9}, {32, 260, 7}};
    std::mt19937 random(11);
    for (const Case& c : cases) {
        const int bpp = c.bits / 8, pitch = c.w * bpp;
        qtrle::Encoder encoder;
        qtrle::Decoder copying, keeping;
        ASSERT_TRUE(encoder.Init(c.bits, c.w, c.h, pitch));
        ASSERT_TRUE(copying.Init(c.bits, c.w, c.h));
        ASSERT_TRUE(keeping.Init(c.bits, c.w, c.h));
        // The plain picture starts at 128 like the decoders' own reference and is carried from
        // frame to frame, as theirs are.
        Bytes frame(std::size_t(pitch) * c.h), plain(frame.size(), 128), out(frame.size());
        for (auto& b : frame)
            b = std::uint8_t(random() % 3);
        // Twelve frames stay under the key frame distance of 25, so all but the first are coded
        // against their predecessor.
        for (int n = 0; n < 12; ++n) {
            for (int k = 0; k < 4; ++k) {
                // Blocks of up to 199 pixels are long enough to need more than one literal code of
                // 127.
                const int y = int(random() % c.h), x = int(random() % c.w), len = int(random() % 200);
                for (int i = 0; i < len && x + i < c.w; ++i)
                    for (int b = 0; b < bpp; ++b)
                        frame[std::size_t(y) * pitch + (x + i) * bpp + b] = std::uint8_t(random() % 5);
            }
            const Bytes coded = Encode(encoder, frame);
            // Damaged copies on fresh decoders (grey reference).
            for (int damage = 0; damage < 6; ++damage) {
                Bytes bad = coded;
                // Odd rounds cut the frame to between 1 byte and its full length, and even rounds
                // overwrite one byte, perhaps with the value it had. A damaged copy may therefore
                // still decode, so the test compares the two verdicts and does not expect a
                // failure.
                if (damage % 2)
                    bad.resize(std::size_t(random() % coded.size()) + 1);
                else
                    bad[random() % bad.size()] = std::uint8_t(random());
                // Damaged input goes to a throwaway decoder, because it would spoil the history
                // that copying and keeping need for the next frame.
                qtrle::Decoder scratch;
                ASSERT_TRUE(scratch.Init(c.bits, c.w, c.h));
                Bytes expected(frame.size(), 128);
                const bool ok = PlainDecode(bad, expected, c.w, c.h, bpp);
                ASSERT_EQ(ok, scratch.Decode(bad.data(), int(bad.size()))) << c.bits << " " << c.w << " " << n;
                // The pictures are compared even when both decoders refused the frame, so the fast
                // one has to stop at the same code and keep the same pixels.
                ASSERT_EQ(0, std::memcmp(scratch.Picture(), expected.data(), expected.size()));
            }
            ASSERT_TRUE(PlainDecode(coded, plain, c.w, c.h, bpp));
            std::int32_t written = 0;
            ASSERT_TRUE(copying.Decode(coded.data(), int(coded.size()), out.data(), int(out.size()), written));
            ASSERT_EQ(written, int(out.size()));
            ASSERT_TRUE(keeping.Decode(coded.data(), int(coded.size())));
            ASSERT_EQ(out, plain) << c.bits << " " << c.w << "x" << c.h << " frame " << n;
            ASSERT_EQ(0, std::memcmp(keeping.Picture(), plain.data(), plain.size()));
            // The frame can be compared whole because the pitch here has no padding.
            ASSERT_EQ(plain, frame);
        }
    }
}

// libavcodec's qtrle codec at 24 bits: frames of a moving pattern.
Bytes Pattern(int w, int h, int n)
{
    // The red box moves 5 pixels a frame, from x 1 to 29 in frame 0 to x 146 and beyond in frame
    // 29, where a width of 160 cuts it off. Its colour depends on x alone, so pixels it still
    // covers in the next frame stay unchanged. The plain tiles around it offer runs to repeat.
    return Frame(w, h, w * 3, [n](int x, int y) {
        if (y > 20 && y < 40 && x > n * 5 && x < n * 5 + 30)
            return 0xFF0000u + std::uint32_t(x);
        return (x / 16 + y / 8) % 2 ? 0x204060u : 0x406080u;
    });
}

// Owns the context, frame and packet of one direction and frees them when the block ends. A failed
// ASSERT returns early from the test, and the destructor still cleans up then, even with ctx null.
struct AvCodec {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ~AvCodec()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

TEST(QtRle, LibavcodecDecodesOurFramesAndWeDecodeItsFrames)
{
    const int w = 160, h = 64, frames = 30;
    // Ours -> libavcodec.
    {
        AvCodec dec;
        dec.ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_QTRLE));
        ASSERT_NE(dec.ctx, nullptr);
        dec.ctx->width = w;
        dec.ctx->height = h;
        // The coded data does not carry its pixel depth, so libavcodec has to be told before the
        // codec is opened; 24 makes it deliver RGB24.
        dec.ctx->bits_per_coded_sample = 24;
        ASSERT_EQ(avcodec_open2(dec.ctx, nullptr, nullptr), 0);
        qtrle::Encoder encoder;
        ASSERT_TRUE(encoder.Init(24, w, h, w * 3));
        for (int n = 0; n < frames; ++n) {
            const Bytes source = Pattern(w, h, n);
            Bytes coded = Encode(encoder, source);
            // The packet gets its own buffer from libavcodec, with the padding its decoders need
            // after the data, and the coded bytes are copied into it.
            ASSERT_EQ(av_new_packet(dec.packet, int(coded.size())), 0);
            std::memcpy(dec.packet->data, coded.data(), coded.size());
            ASSERT_EQ(avcodec_send_packet(dec.ctx, dec.packet), 0);
            av_packet_unref(dec.packet);
            // Each packet has to give its frame at once; nothing is held back for a later call.
            ASSERT_EQ(avcodec_receive_frame(dec.ctx, dec.frame), 0);
            ASSERT_EQ(dec.frame->format, AV_PIX_FMT_RGB24);
            // libavcodec may pad its lines, so each line is found through linesize and only the w
            // * 3 pixel bytes are compared.
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(dec.frame->data[0] + std::size_t(y) * dec.frame->linesize[0],
                                         &source[std::size_t(y) * w * 3], std::size_t(w) * 3))
                    << "frame " << n << " line " << y;
            av_frame_unref(dec.frame);
        }
    }
    // libavcodec -> ours.
    {
        AvCodec enc;
        enc.ctx = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_QTRLE));
        ASSERT_NE(enc.ctx, nullptr);
        enc.ctx->width = w;
        enc.ctx->height = h;
        enc.ctx->pix_fmt = AV_PIX_FMT_RGB24;
        enc.ctx->time_base = AVRational{1, 25};
        // A group of 10 makes libavcodec mix key frames with change frames, so our decoder has to
        // follow both from one frame to the next.
        enc.ctx->gop_size = 10;
        ASSERT_EQ(avcodec_open2(enc.ctx, nullptr, nullptr), 0);
        qtrle::Decoder decoder;
        ASSERT_TRUE(decoder.Init(24, w, h));
        enc.frame->format = AV_PIX_FMT_RGB24;
        enc.frame->width = w;
        enc.frame->height = h;
        ASSERT_EQ(av_frame_get_buffer(enc.frame, 0), 0);
        for (int n = 0; n < frames; ++n) {
            const Bytes source = Pattern(w, h, n);
            // The encoder may still hold a reference to the buffer sent last time. This call gives
            // the frame a buffer of its own if so, and it has to come before the copy below.
            ASSERT_EQ(av_frame_make_writable(enc.frame), 0);
            for (int y = 0; y < h; ++y)
                std::memcpy(enc.frame->data[0] + std::size_t(y) * enc.frame->linesize[0],
                            &source[std::size_t(y) * w * 3], std::size_t(w) * 3);
            enc.frame->pts = n;
            ASSERT_EQ(avcodec_send_frame(enc.ctx, enc.frame), 0);
            ASSERT_EQ(avcodec_receive_packet(enc.ctx, enc.packet), 0);
            Bytes out(std::size_t(w) * 3 * h);
            std::int32_t written = 0;
            ASSERT_TRUE(
                decoder.Decode(enc.packet->data, enc.packet->size, out.data(), int(out.size()), written));
            EXPECT_EQ(out, source) << "frame " << n;
            av_packet_unref(enc.packet);
        }
    }
}

}  // namespace
