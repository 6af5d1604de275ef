/*
 * Works out, line by line, what an export should store, and gives the fixed-point conversions of
 * both directions. ReferenceExport decodes family, layout and flags, lets at most one callback
 * fill a buffer of four floats per pixel, gathers the line's values in stored order and writes
 * them through ExportSample and WriteValue. The matrix is 14 floats: nine row coefficients, the
 * alpha gain at 9, three row offsets from 10 and the alpha offset at 13. No state passes from one
 * line to the next. Float sums keep a fixed order, since regrouping them could change the last
 * bit.
 */
#include "testing/render/ExportReference.h"

#include "testing/render/PixelReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qemrendertest {

namespace {

using Entry = std::array<long long, 4>;
// What the fixed-point filters read where a position has no pixel: half of 0x10000 in slots 0 and
// 2, zero in slots 1 and 3.
const Entry kNeutral = {0x8000, 0, 0x8000, 0};
// Fills slots 0 and 2 of odd pixels in a subsampled buffer. The pair gathering in ReferenceExport
// takes only slot 1 from an odd pixel, so this number is not stored.
const float kMissing = 1e37f;

// Works back from the largest code, so 1023 gives 10. The float families have a MaxValue of 0 and
// end in the default.
int SampleBitsOf(int family)
{
    switch (MaxValue(family)) {
    case 255:
        return 8;
    case 1023:
        return 10;
    case 4095:
        return 12;
    case 65535:
        return 16;
    default:
        return 32;
    }
}

float Clamp(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;  // a NaN too
}

// Summed strictly left to right in floats with the offset last, the same order as ReferenceColour
// uses on import.
float Row(const float* m, int r, float c0, float c1, float c2)
{
    float s = m[3 * r] * c0;
    s = s + m[3 * r + 1] * c1;
    s = s + m[3 * r + 2] * c2;
    return s + m[10 + r];
}

float AlphaRow(const float* m, float a)
{
    return a * m[9] + m[13];
}

long long Saturate(double d, double lo, double hi)
{
    // Without this test a NaN would come out as hi, because std::min keeps its first argument when
    // the comparison fails.
    if (std::isnan(d))
        return 0;
    // The bounds must themselves fit a long long, or the cast is undefined.
    return (long long)std::max(lo, std::min(hi, std::trunc(d)));
}

long long Int32(double d)
{
    return Saturate(d, -2147483648.0, 2147483647.0);
}

// A float at the stored bits, 16-bit scale.
long long Quantise(float x, int bits)
{
    if (std::isnan(x))
        return 0;
    if (bits == 8 || bits == 10 || bits == 12) {
        // The product is rounded to float before the half is added in double. At 8 bits, 0.5 gives
        // 127.5, then code 128, then 128 * 256 = 32768.
        const float product = float((1 << bits) - 1) * x;
        const double n = std::trunc(double(product) + 0.5);
        return Int32(n * std::ldexp(1.0, 16 - bits));
    }
    // The codes already have the target scale here: 1.0 gives 65535.5, cut to 65535, whereas 1.0
    // at 8 bits ends at 255 * 256 = 65280.
    if (bits == 16)
        return Int32(double(65535.0f * x) + 0.5);
    return Int32(x);
}

// Division that rounds toward zero, as the converters' integer division.
long long DivTrunc(long long a, long long b)
{
    const long long q = a / b;
    return q;
}

// Rounds a 16-bit-scale number to a code of the given depth and scales it to 0..1: 32768 at 8 bits
// gives 32896 / 256 = 128, hence 128/255. Any other depth passes the number on unscaled and
// unclamped, which ReferenceExportFixed uses to feed its filter.
float Output(long long v, int bits)
{
    float f;
    switch (bits) {
    case 8:
        f = float(DivTrunc(v + 128, 256)) * (1.0f / 255.0f);
        break;
    case 10:
        f = float(DivTrunc(v + 32, 64)) * (1.0f / 1023.0f);
        break;
    case 12:
        f = float(DivTrunc(v + 8, 16)) * (1.0f / 4095.0f);
        break;
    case 16:
        f = float(v) * (1.0f / 65535.0f);
        break;
    default:
        return float(v);
    }
    // Rounding can step past the largest code: 65535 at 8 bits becomes 256, so the upper bound is
    // needed even for input in range.
    return std::min(1.0f, std::max(0.0f, f));
}

// floor(a / 2^s), the arithmetic shift of the converters.
long long Shift(long long a, int s)
{
    const long long d = 1LL << s;
    long long q = a / d;
    // Division rounds toward zero, so a negative number with a remainder moves one further down:
    // -1 shifted by 14 is -1, not 0.
    if (a % d != 0 && a < 0)
        --q;
    return q;
}

}  // namespace

// Folds repeatedly, because a filter tap can lie several line lengths away. With count 4, position
// 4 goes to 2, and 9 goes to -3 and then 3. The end pixels are not repeated, and since 2 * count -
// 2 is even, an even position stays even.
long long ReflectPosition(long long p, long long count)
{
    // With a count of 1 the loop below would swing between 1 and -1 for ever.
    if (count <= 1)
        return 0;
    while (p < 0 || p >= count) {
        if (p < 0)
            p = -p;
        if (p >= count)
            p = 2 * count - 2 - p;
    }
    return p;
}

std::uint32_t ExportSample(int family, float v)
{
    const std::uint32_t max = MaxValue(family);
    // These must leave before the scaling, as their MaxValue is 0. NaN and values outside 0..1
    // keep their bits.
    if (family == 0x01 || family == 0x12) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }
    if (std::isnan(v) || v < 0.0f)
        return 0;
    if (v > 1.0f)
        return max;
    // Product and sum are each rounded to float; for a largest code of 255, 0.5 gives 127.5, then
    // 128.
    float t = v * float(max);
    t = t + 0.5f;
    return std::uint32_t(t);
}

void ReferenceExportCopy(const float* src, float* buffer, int count)
{
    // Sixteen bytes are one pixel of four floats. The test also keeps a negative count from
    // turning into a huge size.
    if (count > 0)
        std::memcpy(buffer, src, std::size_t(count) * 16);
}

void ReferenceExportMatrix(const float* src, float* buffer, int count, bool clamp, const float* m)
{
    // An odd line gets one more pixel to complete its last pair: with count 5, position 5 reads
    // pixel 3.
    for (int p = 0; p < (count + 1) / 2 * 2; ++p) {
        const float* s = src + 4 * ReflectPosition(p, count);
        float c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = clamp ? Clamp(s[k]) : s[k];
        float* out = buffer + 4 * p;
        const bool even = p % 2 == 0;
        out[0] = even ? Row(m, 0, c[0], c[1], c[2]) : kMissing;
        out[1] = Row(m, 1, c[0], c[1], c[2]);
        out[2] = even ? Row(m, 2, c[0], c[1], c[2]) : kMissing;
        out[3] = AlphaRow(m, c[3]);
    }
}

void ReferenceExportLowpass(const float* src, float* buffer, int count, bool clamp, const float* m)
{
    // The matrix runs at every tap position, on clamped input if asked, and only its results are
    // filtered. Filtering first would give other values wherever the clamp acts.
    auto x = [&](int row, long long p) {
        const float* s = src + 4 * ReflectPosition(p, count);
        auto c = [&](int k) { return clamp ? Clamp(s[k]) : s[k]; };
        return Row(m, row, c(0), c(1), c(2));
    };
    // The centre weight 0.5 and the four pair weights, which add up to 0.25 and count twice, make
    // 1, so a constant line keeps its level. Each pair is added in float and only then widened to
    // double.
    auto filter = [&](int row, int c) {
        auto sum = [&](int j) { return x(row, c + j) + x(row, c - j); };
        double f = double(sum(1)) * 0.31103515625;
        f = f + double(x(row, c)) * 0.5;
        f = f - double(sum(3)) * 0.083984375;
        f = f + double(sum(5)) * 0.033203125;
        f = f - double(sum(7)) * 0.01025390625;
        return float(f);
    };
    // Slot 3 is left unset, as ReferenceExport computes alpha from the source itself. With an odd
    // count, c + 1 is reflected at the end, so the last pair is still complete.
    for (int c = 0; c < count; c += 2) {
        float* even = buffer + 4 * c;
        even[0] = filter(0, c);
        even[1] = x(1, c);
        even[2] = filter(2, c);
        even[4] = kMissing;
        even[5] = x(1, c + 1);
        even[6] = kMissing;
    }
}

void ReferenceExportFixedFilter(const float* src, float* dst, int count, int bits, int cbOffset, int crOffset)
{
    // The whole line is copied before anything is written, which lets ReferenceExportFixed pass
    // one buffer as both src and dst.
    std::vector<Entry> px(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            px[i][k] = Int32(src[4 * i + k]);
    // Mirrors once only, unlike ReflectPosition. With count 4, position 5 reads pixel 1, but
    // position 7 would need pixel -1 and gets the neutral value.
    auto v = [&](long long p, int k) -> long long {
        if (p >= count) {
            const long long q = 2LL * count - p - 2;
            return q >= 0 ? px[q][k] : kNeutral[k];
        }
        if (p >= 0)
            return px[p][k];
        return -p < count && -p <= 15 ? px[-p][k] : kNeutral[k];
    };
    auto filter = [&](int k, int j, int offset) {
        auto s = [&](int t) { return double(v(j + t, k) + v(j - t, k)); };
        double x = 0.5 * double(v(j, k));
        x = x + 0.31103515625 * s(1);
        x = x - 0.083984375 * s(3);
        x = x + 0.033203125 * s(5);
        x = x - 0.01025390625 * s(7);
        // ReferenceExportFixed leaves this offset out of its subsampled rows, so it enters exactly
        // once, after the filter and before rounding.
        x = x + offset;
        return Int32(x + 0.5);
    };
    // Writes whole pairs, so an odd count needs room for one more pixel in dst. Both pixels of a
    // pair receive the same slots 0 and 2.
    for (int j = 0; j < count; j += 2) {
        const long long cb = filter(0, j, cbOffset), cr = filter(2, j, crOffset);
        for (int i = 0; i < 2; ++i) {
            float* out = dst + 4 * (j + i);
            out[0] = Output(cb, bits);
            out[1] = Output(v(j + i, 1), bits);
            out[2] = Output(cr, bits);
            out[3] = Output(v(j + i, 3), bits);
        }
    }
}

void ReferenceExportFixed(const float* src, float* buffer, int count, int bits, bool subsampled, const float* m)
{
    long long k[10], o[4];
    // Coefficients are scaled by 2^14 and offsets by 2^16, both cut toward zero. A coefficient
    // times a 16-bit-scale sample is therefore 2^14 too large, which the shifts by 14 undo.
    for (int i = 0; i < 10; ++i)
        k[i] = Int32(m[i] * 16384.0f);
    for (int i = 0; i < 4; ++i)
        o[i] = Int32(m[10 + i] * 65536.0f);
    for (int i = 0; i < count; ++i) {
        long long q[4];
        for (int s = 0; s < 4; ++s)
            q[s] = Quantise(src[4 * i + s], bits);
        auto dot = [&](int r) { return k[3 * r] * q[0] + k[3 * r + 1] * q[1] + k[3 * r + 2] * q[2]; };
        // Rows 0 and 2 add half of 2^14 before the shift and their offset after it; row 1 and
        // alpha take the offset inside the shift and no half. A sum of 16383 thus gives 1 here but
        // 0 in row 1.
        const long long c0 = Shift(dot(0) + 8192, 14) + (subsampled ? 0 : o[0]);
        const long long c1 = Shift(dot(1) + o[1] * 16384, 14);
        const long long c2 = Shift(dot(2) + 8192, 14) + (subsampled ? 0 : o[2]);
        const long long a = Shift(k[9] * q[3] + o[3] * 16384, 14);
        // Depth 32 makes Output hand over the plain whole numbers that the filter expects; the
        // filter then rounds to the real depth.
        const int out = subsampled ? 32 : bits;
        buffer[4 * i] = Output(c0, out);
        buffer[4 * i + 1] = Output(c1, out);
        buffer[4 * i + 2] = Output(c2, out);
        buffer[4 * i + 3] = Output(a, out);
    }
    if (subsampled)
        ReferenceExportFixedFilter(buffer, buffer, count, bits, int(o[0]), int(o[2]));
}

void ReferenceImportFixedInterpolate(const float* src, float* dst, int count, int bits)
{
    std::vector<Entry> q(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        for (int s = 0; s < 4; ++s)
            q[i][s] = Quantise(src[4 * i + s], bits);
    // Nothing is mirrored on import: both ends are padded with the neutral value.
    auto v = [&](long long p, int k) { return p >= 0 && p < count ? q[p][k] : kNeutral[k]; };
    const float unit = 1.0f / 65535.0f;
    for (int x = 0; x < count; ++x) {
        float* out = dst + 4 * x;
        for (int s = 0; s < 4; ++s)
            out[s] = float(q[x][s]) * unit;
        // Odd pixels take slots 0 and 2 from the four even positions on each side; for x = 1 these
        // are 0, -2, -4, -6 and 2, 4, 6, 8. The weights add up to 0.5 per side, so a constant
        // stretch keeps its level.
        if (x % 2 == 1) {
            const int j = x - 1;
            for (int k : {0, 2}) {
                double t = 0.6220703125 * double(v(j + 2, k) + v(j, k));
                t = t - 0.16796875 * double(v(j + 4, k) + v(j - 2, k));
                t = t + 0.06640625 * double(v(j + 6, k) + v(j - 4, k));
                t = t - 0.0205078125 * double(v(j + 8, k) + v(j - 6, k));
                out[k] = float(Int32(t + 0.5)) * unit;
            }
        }
    }
}

void ReferenceImportFixed(float* line, int count, int bits, bool subsampled, const float* m)
{
    std::vector<float> in(line, line + 4 * std::size_t(std::max(count, 0)));
    int inBits = bits;
    if (subsampled) {
        std::vector<float> interpolated(in.size());
        ReferenceImportFixedInterpolate(in.data(), interpolated.data(), count, bits);
        in = interpolated;
        // Interpolated samples are 16-bit-scale numbers over 65535, so they must be read back at
        // 16 bits. The results are still rounded to the stored depth.
        inBits = 16;
    }
    long long k[10], o[4];
    for (int i = 0; i < 10; ++i)
        k[i] = Int32(m[i] * 65536.0f);
    // Coefficients at 2^16 times 16-bit-scale samples need offsets at 2^32, so -0.5 becomes -2^31.
    // The bounds stay just inside the range of long long.
    for (int i = 0; i < 4; ++i)
        o[i] = Saturate(double((m[10 + i] * 65536.0f) * 65536.0f), -9.2e18, 9.2e18);
    for (int i = 0; i < count; ++i) {
        long long q[4];
        for (int s = 0; s < 4; ++s)
            q[s] = Quantise(in[4 * i + s], inBits);
        for (int r = 0; r < 3; ++r)
            line[4 * i + r] = Output(Shift(k[3 * r] * q[0] + k[3 * r + 1] * q[1] + k[3 * r + 2] * q[2] + o[r], 16), bits);
        // ReferenceImport has already put the final alpha into a 4:2:2 pixel; running the row here
        // would apply it twice.
        if (!subsampled)
            line[4 * i + 3] = Output(Shift(k[9] * q[3] + o[3], 16), bits);
    }
}

int ReferenceExport(const float* src, std::uint8_t* dst, int width, int height, int first, int last, int pitch,
                    int code, std::uint32_t flags, const float* m)
{
    // This code bit flips the row order, so together with flag 1 it cancels out.
    if (code & 0x10000)
        flags ^= 1;
    const int family = (code >> 8) & 0xff;
    const int layout = code & 0xff;
    const bool floats = family == 0x01 || family == 0x12;
    // MaxValue is 0 for unknown families as well as for the float ones, hence the separate test
    // for floats.
    if ((MaxValue(family) == 0 && !floats) || !((layout >= 1 && layout <= 13) || (layout >= 17 && layout <= 20)))
        return 0;
    const std::uint32_t choice = flags & 0xf00;
    // The fixed-point callbacks would cut float samples to whole numbers.
    if (floats && choice == 0x400 && (layout <= 5 || layout == 12))
        return 0;
    // Float families store what they compute: nothing is clamped.
    const bool clamp = !floats;
    auto clamped = [&](float v) { return clamp ? Clamp(v) : v; };
    const int bits = SampleBitsOf(family);
    const std::int64_t w = std::max(width, 0);
    const std::int64_t p = pitch ? pitch : ReferencePitch(family, layout, w, flags);
    // A pitch shorter than the bare line does not cut the line. Rows then overlap, and the order
    // of y decides which bytes remain.
    const std::int64_t limit = std::max(ReferenceLineBytes(family, layout, w), p);
    first = std::max(first, 0);
    last = std::min(last, height);

    enum { None, Copy, Matrix, Lowpass, Fixed } callback = None;
    if (layout <= 3)
        callback = choice == 0x100 ? Matrix : choice == 0x200 ? None : choice == 0x400 ? Fixed : Lowpass;
    else if (layout <= 5 || layout == 12)
        callback = choice == 0x200 ? Copy : choice == 0x400 ? Fixed : None;

    for (int y = first; y < last; ++y) {
        // Only the destination row is flipped; the source is read from the top in either case.
        const long long row = (flags & 1) ? (long long)height - 1 - y : y;
        std::uint8_t* line = dst + row * p;
        const float* s = src + (long long)y * w * 4;
        // The pair callbacks write one pixel past an odd width, so the buffer must be longer than
        // the line.
        std::vector<float> buf(4 * std::size_t(w + 2), -5.0f);
        switch (callback) {
        case Copy:
            ReferenceExportCopy(s, buf.data(), int(w));
            break;
        case Matrix:
            ReferenceExportMatrix(s, buf.data(), int(w), clamp, m);
            break;
        case Lowpass:
            ReferenceExportLowpass(s, buf.data(), int(w), clamp, m);
            break;
        case Fixed:
            ReferenceExportFixed(s, buf.data(), int(w), bits, layout <= 3, m);
            break;
        case None:
            break;
        }
        const bool cb = callback != None;
        std::vector<float> vals;
        auto px = [&](long long x) { return s + 4 * x; };
        auto rows = [&](const float* q, float* out) {
            const float c0 = clamped(q[0]), c1 = clamped(q[1]), c2 = clamped(q[2]);
            out[0] = Row(m, 0, c0, c1, c2);
            out[1] = Row(m, 1, c0, c1, c2);
            out[2] = Row(m, 2, c0, c1, c2);
            out[3] = AlphaRow(m, clamped(q[3]));
        };
        if (layout <= 3) {
            for (long long e = 0; e < w; e += 2) {
                const long long o = e + 1;
                const float* E = cb ? &buf[4 * e] : px(e);
                const float* O = cb ? &buf[4 * o] : px(ReflectPosition(o, w));
                // Alpha comes from the source whatever the callback, and its matrix row applies
                // even when 0x200 skips the colour rows.
                const float a0 = AlphaRow(m, clamped(px(e)[3]));
                const float a1 = AlphaRow(m, clamped(px(ReflectPosition(o, w))[3]));
                if (layout == 1)
                    vals.insert(vals.end(), {E[0], E[1], E[2], O[1]});
                else if (layout == 2)
                    vals.insert(vals.end(), {E[1], E[0], O[1], E[2]});
                else
                    vals.insert(vals.end(), {E[0], E[1], a0, E[2], O[1], a1});
            }
        } else {
            // Slot order of layouts 4 to 11.
            static const int kOrder[12][4] = {{}, {}, {}, {}, {0, 1, 2, -1}, {0, 1, 2, 3}, {2, 1, 0, -1},
                                              {0, 1, 2, -1}, {3, 2, 1, 0}, {3, 0, 1, 2}, {2, 1, 0, 3},
                                              {0, 1, 2, 3}};
            for (long long x = 0; x < w; ++x) {
                const float* q = px(x);
                if (layout == 13) {
                    vals.push_back(q[3]);
                } else if (layout >= 17) {
                    // The slot depends on the parity of row and column: layout 17 stores slots 2,
                    // 1 in even rows and 1, 0 in odd ones. The parity is that of y, so a flipped
                    // image keeps each source line's pattern.
                    static const int kSlot[4][2][2] = {
                        {{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}, {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}};
                    vals.push_back(q[kSlot[layout - 17][y % 2][x % 2]]);
                } else if (layout == 12) {
                    float r[4];
                    rows(q, r);
                    vals.push_back(cb ? buf[4 * x + 1] : r[1]);
                } else {
                    float v[4];
                    // A callback's result is final, and running the matrix again would apply it
                    // twice. Layouts 6 to 11 have no callback and skip the matrix on the 0x200 bit
                    // alone.
                    if (cb || (layout >= 6 && (flags & 0x200)))
                        std::memcpy(v, cb ? &buf[4 * x] : q, sizeof v);
                    else
                        rows(q, v);
                    for (int k = 0; k < 4 && kOrder[layout][k] >= 0; ++k)
                        vals.push_back(v[kOrder[layout][k]]);
                }
            }
        }
        // The bytes that hold a bit of a value of the line, found by writing
        // every value as all ones into a blank line; the 10-bit families
        // other than 0x0a write the whole last word of the one-value
        // layouts. Those bytes inside the limit are cleared, then every
        // value bit inside the limit is set.
        const long long end = vals.empty() ? 0 : UnitEnd(family, (long long)vals.size() - 1);
        // Reaches to the end of the last value's storage unit, so WriteValue stays inside it even
        // when the line itself ends earlier.
        std::vector<std::uint8_t> touched(std::size_t(end), 0);
        for (std::size_t k = 0; k < vals.size(); ++k)
            WriteValue(family, touched.data(), (long long)k, 0xffffffffu);
        const bool wholeWords = SampleBitsOf(family) == 10 && family != 0x0a &&
                                (layout == 12 || layout == 13 || layout >= 17);
        // Clearing has to be finished before any value is merged, since neighbouring values can
        // share a byte.
        for (long long b = 0; b < end && b < limit; ++b)
            if (touched[std::size_t(b)] != 0 || wholeWords)
                line[b] = 0;
        std::vector<std::uint8_t> value(std::size_t(end), 0);
        for (std::size_t k = 0; k < vals.size(); ++k) {
            // A value's bits lie within its unit, at most 12 bytes.
            WriteValue(family, value.data(), (long long)k, ExportSample(family, vals[k]));
            const long long unitEnd = UnitEnd(family, (long long)k);
            for (long long b = std::max(0LL, unitEnd - 12); b < unitEnd; ++b) {
                // A value that crosses the limit keeps the bits in front of it and loses the rest.
                if (b < limit)
                    line[b] |= value[std::size_t(b)];
                // Blanks the scratch bytes again, so that the next value merges only its own bits.
                value[std::size_t(b)] = 0;
            }
        }
    }
    return 1;
}

}  // namespace qemrendertest
