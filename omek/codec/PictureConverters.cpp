/*
 * Converts whole pictures between three planes of 10-bit samples, kept in 16-bit words, and packed
 * 4:2:2 layouts: V210 in both directions, plus a big-endian 32-bit and a 16-bit interleaved form
 * as output. The public functions work out line addresses and leave the V210 bit layout to one
 * packing and one unpacking line helper. The way from V210 to 4:2:0 adds small scratch blocks,
 * because two lines share each chroma sample. No state is kept between calls; the caller must
 * supply planes, strides and buffers that fit width and height.
 */
#include "omek/codec/FormatConverters.h"

#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace avstreamcodec {

namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

// index counts samples, not bytes. memcpy keeps the access valid for unaligned lines, and the mask
// drops bits above the tenth, which would otherwise spill into the neighbouring component once
// Word or a shift places the value.
inline uint32_t Load16(const uint8_t* line, int index)
{
    uint16_t v;
    std::memcpy(&v, line + 2 * index, 2);
    return v & 0x3FFu;
}

inline void Store16(uint8_t* line, int index, uint32_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(line + 2 * index, &v, 2);
}

// Emits the low byte first whatever the byte order of the host. A count below 4 lets the end of a
// line be written without touching the bytes behind it.
inline void StoreLe(uint8_t* p, uint32_t word, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(word >> (8 * i));
}

inline uint32_t LoadLe(const uint8_t* p, int bytes)
{
    uint32_t word = 0;
    for (int i = 0; i < bytes; ++i)
        word |= static_cast<uint32_t>(p[i]) << (8 * i);
    return word;
}

// The first component lands in the lowest ten bits and the top two bits stay zero: Word(1, 2, 3)
// is 0x300801. Nothing is masked here, so each argument must already be below 1024.
inline uint32_t Word(uint32_t a, uint32_t b, uint32_t c)
{
    return a | (b << 10) | (c << 20);
}

// Runs body(line) for every line; the line loops of the three parallel
// functions share the lines of one picture among up to four threads.
template <typename Body>
void ForLines(int height, bool parallel, Body body)
{
#ifdef _OPENMP
    // body runs on several threads at once, so it may write nothing but its own line. The static
    // schedule hands out nearly equal runs of lines, about 270 each for a height of 1080 and four
    // threads.
    if (parallel) {
#pragma omp parallel for num_threads(4) schedule(static)
        for (int y = 0; y < height; ++y)
            body(y);
        return;
    }
#endif
    (void)parallel;
    for (int y = 0; y < height; ++y)
        body(y);
}

// The 10-bit components of one V210 line (or the part that is present).
struct LineSamples {
    // Each pointer is the start of a line in bytes, though the samples are 16 bits wide; cb and cr
    // hold one sample for every two of y.
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
};

// Six pixels make a group of 16 bytes: six luma and three of each chroma, in the order Cb Y Cr Y
// over four words. A width of 1280 gives 213 groups and a rest of 2 pixels. The rest is handled in
// pairs, so an odd last pixel is not stored.
void PackV210Line(int width, const LineSamples& s, uint8_t* out)
{
    const int groups = width / 6;
    for (int g = 0; g < groups; ++g) {
        const int p = 6 * g, c = 3 * g;
        uint8_t* o = out + 16 * g;
        StoreLe(o, Word(Load16(s.cb, c), Load16(s.y, p), Load16(s.cr, c)), 4);
        StoreLe(o + 4, Word(Load16(s.y, p + 1), Load16(s.cb, c + 1), Load16(s.y, p + 2)), 4);
        StoreLe(o + 8, Word(Load16(s.cr, c + 1), Load16(s.y, p + 3), Load16(s.cb, c + 2)), 4);
        StoreLe(o + 12, Word(Load16(s.y, p + 4), Load16(s.cr, c + 2), Load16(s.y, p + 5)), 4);
    }
    const int rest = width - 6 * groups;
    const int p = 6 * groups, c = 3 * groups;
    uint8_t* o = out + 16 * groups;
    if (rest >= 2) {
        StoreLe(o, Word(Load16(s.cb, c), Load16(s.y, p), Load16(s.cr, c)), 4);
        // A rest of two pixels takes 6 bytes and one of four takes 11: the last word is cut to the
        // bytes that carry samples. The remaining bytes of the group are left as they are, which
        // is why PackV210 clears them first.
        if (rest < 4) {
            StoreLe(o + 4, Load16(s.y, p + 1), 2);
        } else {
            StoreLe(o + 4, Word(Load16(s.y, p + 1), Load16(s.cb, c + 1), Load16(s.y, p + 2)), 4);
            StoreLe(o + 8, Load16(s.cr, c + 1) | (Load16(s.y, p + 3) << 10), 3);
        }
    }
}

// One V210 line into 10-bit samples.
struct LineTargets {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

// Exact reverse of PackV210Line, with the same word order and the same treatment of the rest.
// Targets beyond the counts given by LumaCount and ChromaCount stay unwritten.
void UnpackV210Line(int width, const uint8_t* in, const LineTargets& t)
{
    const int groups = width / 6;
    for (int g = 0; g < groups; ++g) {
        const int p = 6 * g, c = 3 * g;
        const uint8_t* i = in + 16 * g;
        const uint32_t w0 = LoadLe(i, 4), w1 = LoadLe(i + 4, 4), w2 = LoadLe(i + 8, 4), w3 = LoadLe(i + 12, 4);
        Store16(t.cb, c, w0 & 0x3FF);
        Store16(t.y, p, (w0 >> 10) & 0x3FF);
        Store16(t.cr, c, (w0 >> 20) & 0x3FF);
        Store16(t.y, p + 1, w1 & 0x3FF);
        Store16(t.cb, c + 1, (w1 >> 10) & 0x3FF);
        Store16(t.y, p + 2, (w1 >> 20) & 0x3FF);
        Store16(t.cr, c + 1, w2 & 0x3FF);
        Store16(t.y, p + 3, (w2 >> 10) & 0x3FF);
        Store16(t.cb, c + 2, (w2 >> 20) & 0x3FF);
        Store16(t.y, p + 4, w3 & 0x3FF);
        Store16(t.cr, c + 2, (w3 >> 10) & 0x3FF);
        Store16(t.y, p + 5, (w3 >> 20) & 0x3FF);
    }
    const int rest = width - 6 * groups;
    const int p = 6 * groups, c = 3 * groups;
    const uint8_t* i = in + 16 * groups;
    if (rest >= 2) {
        const uint32_t w0 = LoadLe(i, 4);
        Store16(t.cb, c, w0 & 0x3FF);
        Store16(t.y, p, (w0 >> 10) & 0x3FF);
        Store16(t.cr, c, (w0 >> 20) & 0x3FF);
        // Short loads mirror the short stores of the packer, so no byte behind the last sample is
        // read.
        if (rest < 4) {
            Store16(t.y, p + 1, LoadLe(i + 4, 2) & 0x3FF);
        } else {
            const uint32_t w1 = LoadLe(i + 4, 4), w2 = LoadLe(i + 8, 3);
            Store16(t.y, p + 1, w1 & 0x3FF);
            Store16(t.cb, c + 1, (w1 >> 10) & 0x3FF);
            Store16(t.y, p + 2, (w1 >> 20) & 0x3FF);
            Store16(t.cr, c + 1, w2 & 0x3FF);
            Store16(t.y, p + 3, (w2 >> 10) & 0x3FF);
        }
    }
}

// Samples of a line that UnpackV210Line writes: luma and chroma counts.
int LumaCount(int width)
{
    const int rest = width % 6;
    return width / 6 * 6 + (rest >= 4 ? 4 : rest >= 2 ? 2 : 0);
}

// Must agree with the branches of UnpackV210Line, since V210To420 copies this many samples out of
// uninitialised scratch blocks. A width of 1280 gives 639 + 1 = 640.
int ChromaCount(int width)
{
    const int rest = width % 6;
    return width / 6 * 3 + (rest >= 4 ? 2 : rest >= 2 ? 1 : 0);
}

// 4:2:0 from V210 line pairs, unpacked group by group into small scratch
// blocks; out8 selects 8-bit output.
void V210To420(int width, int height, const uint8_t* in, uint8_t* const planes[3], const int strides[3], bool out8)
{
    const int pitch = V210LinePitch(width);
    // Rounded up so that a partial group gets its own pass: 1280 pixels make 214 groups, the last
    // one 2 pixels wide. An odd last line has no partner and is not converted.
    const int groups = (width + 5) / 6;
    for (int pair = 0; pair < height / 2; ++pair) {
        const uint8_t* line0 = in + static_cast<long>(2 * pair) * pitch;
        const uint8_t* line1 = line0 + pitch;
        uint8_t* luma0 = planes[0] + static_cast<long>(2 * pair) * strides[0];
        uint8_t* luma1 = luma0 + strides[0];
        uint8_t* cb = planes[1] + static_cast<long>(pair) * strides[1];
        uint8_t* cr = planes[2] + static_cast<long>(pair) * strides[2];
        for (int g = 0; g < groups; ++g) {
            // Room for one group: six luma or three chroma samples of two bytes each.
            uint8_t y0[12], cb0[6], cr0[6], y1[12], cb1[6], cr1[6];
            const int groupWidth = g + 1 < groups ? 6 : width - 6 * g;
            UnpackV210Line(groupWidth, line0 + 16 * g, LineTargets{y0, cb0, cr0});
            UnpackV210Line(groupWidth, line1 + 16 * g, LineTargets{y1, cb1, cr1});
            for (int i = 0; i < LumaCount(groupWidth); ++i) {
                const int x = 6 * g + i;
                if (out8) {
                    luma0[x] = static_cast<uint8_t>(Load16(y0, i) >> 2);
                    luma1[x] = static_cast<uint8_t>(Load16(y1, i) >> 2);
                } else {
                    Store16(luma0, x, Load16(y0, i));
                    Store16(luma1, x, Load16(y1, i));
                }
            }
            for (int i = 0; i < ChromaCount(groupWidth); ++i) {
                const int x = 3 * g + i;
                const uint32_t sumB = Load16(cb0, i) + Load16(cb1, i), sumR = Load16(cr0, i) + Load16(cr1, i);
                if (out8) {
                    // Averaging two lines (one bit) and going from 10 to 8 bits (two bits) happen
                    // in a single shift, so rounding down occurs once: 513 + 514 = 1027 gives 128.
                    // The 10-bit branch gives 513.
                    cb[x] = static_cast<uint8_t>(sumB >> 3);
                    cr[x] = static_cast<uint8_t>(sumR >> 3);
                } else {
                    Store16(cb, x, sumB >> 1);
                    Store16(cr, x, sumR >> 1);
                }
            }
        }
    }
}

}  // namespace

// Lines are padded to whole blocks of 48 pixels, or 128 bytes: 1920 pixels take 5120 bytes and
// 1280 take 3456. Packing and unpacking both rely on this pitch.
int V210LinePitch(int width)
{
    return (width + 47) / 48 * 128;
}

void PackV210(int width, int height, const uint8_t* const planes[3], const int strides[3], uint8_t* out)
{
    const int pitch = V210LinePitch(width);
    // A line's last group and the padding to its 128-byte end are zero
    // where no sample goes: the picture holds nothing of what the buffer
    // held before (a picture read twice is the same bytes).
    const int whole = 16 * (width / 6);
    ForLines(height, true, [&](int y) {
        const LineSamples s{planes[0] + static_cast<long>(y) * strides[0], planes[1] + static_cast<long>(y) * strides[1],
                            planes[2] + static_cast<long>(y) * strides[2]};
        uint8_t* line = out + static_cast<long>(y) * pitch;
        // Has to come before packing, which then overwrites the start of this range. For 1280
        // pixels, 48 bytes from offset 3408 are cleared and 6 of them receive samples.
        std::memset(line + whole, 0, static_cast<std::size_t>(pitch - whole));
        PackV210Line(width, s, line);
    });
}

// Same component order as V210, but the first component sits in the top ten bits, the low two bits
// are zero and the high byte goes first: 1023, 0, 0 becomes FF C0 00 00. Only whole groups of six
// pixels are written and lines follow each other without padding, so out simply moves on.
void PackYuv422p10Be32(int width, int height, const uint8_t* const planes[3], const int strides[3], uint8_t* out)
{
    const int groups = width / 6;
    auto be = [](uint8_t* o, uint32_t a, uint32_t b, uint32_t c) {
        const uint32_t word = (a << 22) | (b << 12) | (c << 2);
        o[0] = static_cast<uint8_t>(word >> 24);
        o[1] = static_cast<uint8_t>(word >> 16);
        o[2] = static_cast<uint8_t>(word >> 8);
        o[3] = static_cast<uint8_t>(word);
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* ly = planes[0] + static_cast<long>(y) * strides[0];
        const uint8_t* lb = planes[1] + static_cast<long>(y) * strides[1];
        const uint8_t* lr = planes[2] + static_cast<long>(y) * strides[2];
        for (int g = 0; g < groups; ++g) {
            const int p = 6 * g, c = 3 * g;
            be(out, Load16(lb, c), Load16(ly, p), Load16(lr, c));
            be(out + 4, Load16(ly, p + 1), Load16(lb, c + 1), Load16(ly, p + 2));
            be(out + 8, Load16(lr, c + 1), Load16(ly, p + 3), Load16(lb, c + 2));
            be(out + 12, Load16(ly, p + 4), Load16(lr, c + 2), Load16(ly, p + 5));
            out += 16;
        }
    }
}

// Each pixel pair becomes Cb Y Cr Y in 16-bit words of host byte order, four bytes per pixel with
// no line padding. The shift by 6 puts the ten bits at the top of the word, so 1023 becomes
// 0xFFC0.
void PackUyvy16(int width, int height, const uint8_t* const planes[3], const int strides[3], uint8_t* out)
{
    const long pitch = static_cast<long>(width) * 4;
    ForLines(height, true, [&](int y) {
        const uint8_t* ly = planes[0] + static_cast<long>(y) * strides[0];
        const uint8_t* lb = planes[1] + static_cast<long>(y) * strides[1];
        const uint8_t* lr = planes[2] + static_cast<long>(y) * strides[2];
        uint8_t* o = out + y * pitch;
        for (int pair = 0; pair < width / 2; ++pair) {
            Store16(o, 4 * pair, Load16(lb, pair) << 6);
            Store16(o, 4 * pair + 1, Load16(ly, 2 * pair) << 6);
            Store16(o, 4 * pair + 2, Load16(lr, pair) << 6);
            Store16(o, 4 * pair + 3, Load16(ly, 2 * pair + 1) << 6);
        }
    });
}

void UnpackV210ToYuv422p10(int width, int height, const uint8_t* in, uint8_t* const planes[3], const int strides[3])
{
    const int pitch = V210LinePitch(width);
    ForLines(height, true, [&](int y) {
        const LineTargets t{planes[0] + static_cast<long>(y) * strides[0], planes[1] + static_cast<long>(y) * strides[1],
                            planes[2] + static_cast<long>(y) * strides[2]};
        UnpackV210Line(width, in + static_cast<long>(y) * pitch, t);
    });
}

void UnpackV210ToYuv420p10(int width, int height, const uint8_t* in, uint8_t* const planes[3], const int strides[3])
{
    V210To420(width, height, in, planes, strides, false);
}

void UnpackV210ToYuv420p(int width, int height, const uint8_t* in, uint8_t* const planes[3], const int strides[3])
{
    V210To420(width, height, in, planes, strides, true);
}

// Lays the planes out back to back: two bytes per luma sample, then a quarter as many samples for
// each chroma plane. For 1920x1080, Cb starts at 4147200, Cr at 5184000, and out needs 6220800
// bytes. Strides are in bytes, so a chroma line of width / 2 samples has stride width.
void V210ToYuv420p10Buffer(int width, int height, const uint8_t* in, uint8_t* out)
{
    const long wh = static_cast<long>(width) * height;
    uint8_t* const planes[3] = {out, out + 2 * wh, out + 2 * wh + wh / 2};
    const int strides[3] = {2 * width, width, width};
    UnpackV210ToYuv420p10(width, height, in, planes, strides);
}

// Chroma keeps full height here, so each chroma plane takes wh bytes and out needs 4 * wh in
// total, 8294400 for 1920x1080.
void V210ToYuv422p10Buffer(int width, int height, const uint8_t* in, uint8_t* out)
{
    const long wh = static_cast<long>(width) * height;
    uint8_t* const planes[3] = {out, out + 2 * wh, out + 3 * wh};
    const int strides[3] = {2 * width, width, width};
    UnpackV210ToYuv422p10(width, height, in, planes, strides);
}

}  // namespace avstreamcodec
