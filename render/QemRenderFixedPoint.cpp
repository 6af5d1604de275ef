// The fixed-point callbacks of flag 0x400, both directions: the colour
// matrix and the 4:2:2 chroma filters in integer arithmetic on samples
// quantised to the stored bits at a 16-bit scale (full scale near 65535),
// the results quantised back to the stored bits as floats.
//
// Quantising x at b = 8, 10 or 12 bits: n = trunc(float((2^b - 1) x) + 0.5)
// (the sum in double precision), shifted left by 16 - b; at 16 bits
// trunc(float(65535 x) + 0.5); at any other b (the float families) trunc(x).
// A NaN quantises to 0 and results beyond 32 bits saturate, so no float
// reaches an integer conversion it does not fit.
//
// Output of a result v at b bits: (v + 2^(15 - b)) / 2^(16 - b) (integer
// division toward zero) times the float nearest 1/(2^b - 1), clamped to
// [0, 1]; at 16 bits v times the float nearest 1/65535, clamped; at any
// other b the float of v.
//
// The filters keep four rings of 32 samples (c0, c1, c2, alpha) by pixel
// position modulo 32 on the stack and read each source pixel once, ahead of
// the pixels they write, so that they may work in place.
#include "render/QemRenderExport.h"
#include "render/QemRenderImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::int32_t kNeutral = 0x8000;

std::int32_t Saturate32(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return std::int32_t(d);
}

std::int64_t Saturate64(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return std::int64_t(d);
}

std::int32_t Quantise(float x, int bits)
{
    if (x != x)
        return 0;
    switch (bits) {
    case 8:
    case 10:
    case 12: {
        const float p = float((1 << bits) - 1) * x;
        return Saturate32(std::trunc(double(p) + 0.5) * double(1 << (16 - bits)));
    }
    case 16:
        return Saturate32(double(65535.0f * x) + 0.5);
    default:
        return Saturate32(x);
    }
}

float Output(std::int64_t v, int bits)
{
    float f;
    switch (bits) {
    case 8:
        f = float((v + 128) / 256) * (1.0f / 255.0f);
        break;
    case 10:
        f = float((v + 32) / 64) * (1.0f / 1023.0f);
        break;
    case 12:
        f = float((v + 8) / 16) * (1.0f / 4095.0f);
        break;
    case 16:
        f = float(v) * (1.0f / 65535.0f);
        break;
    default:
        return float(v);
    }
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Three products summed with 128-bit headroom, shifted right (rounding
// toward minus infinity) and kept within 64 bits.
std::int64_t Dot(const std::int64_t* k, std::int32_t a, std::int32_t b, std::int32_t c, std::int64_t add, int shift)
{
    const __int128 s = __int128(k[0]) * a + __int128(k[1]) * b + __int128(k[2]) * c + add;
    const __int128 r = s >> shift;
    return r > INT64_MAX ? INT64_MAX : (r < INT64_MIN ? INT64_MIN : std::int64_t(r));
}

struct Entry {
    std::int32_t c[4];
};
constexpr Entry kNeutralEntry = {{kNeutral, 0, kNeutral, 0}};

// The whole number a float holds (the export filter's input).
Entry Whole(const float* p)
{
    return {{Saturate32(p[0]), Saturate32(p[1]), Saturate32(p[2]), Saturate32(p[3])}};
}

Entry Quantised(const float* p, int bits)
{
    return {{Quantise(p[0], bits), Quantise(p[1], bits), Quantise(p[2], bits), Quantise(p[3], bits)}};
}

// The import interpolation; with keepAlpha the destination's slot 3 gets the
// source's unchanged instead of its quantised sample.
void Interpolate(const float* source, float* destination, std::int32_t count, int bits, bool keepAlpha)
{
    if (count <= 0)
        return;
    static constexpr double kT1 = 0.6220703125, kT2 = 0.16796875, kT3 = 0.06640625, kT4 = 0.0205078125;
    constexpr float kUnit = 1.0f / 65535.0f;
    const std::int64_t n = count;
    Entry ring[32];
    for (Entry& e : ring)
        e = kNeutralEntry;
    auto refill = [&](std::int64_t p) {
        ring[p & 31] = p < n ? Quantised(source + 4 * p, bits) : kNeutralEntry;
    };
    for (std::int64_t p = 0; p < 8; ++p)
        refill(p);
    auto interpolate = [&](int k, std::int64_t j) {
        auto r = [&](std::int64_t p) { return std::int64_t(ring[p & 31].c[k]); };
        double x = kT1 * double(r(j + 2) + r(j));
        x -= kT2 * double(r(j + 4) + r(j - 2));
        x += kT3 * double(r(j + 6) + r(j - 4));
        x -= kT4 * double(r(j + 8) + r(j - 6));
        return Saturate32(x + 0.5);
    };
    for (std::int64_t j = 0; j < n; j += 2) {
        const Entry even = ring[j & 31];
        const float alpha0 = source[4 * j + 3];
        float* out = destination + 4 * j;
        out[0] = float(even.c[0]) * kUnit;
        out[1] = float(even.c[1]) * kUnit;
        out[2] = float(even.c[2]) * kUnit;
        out[3] = keepAlpha ? alpha0 : float(even.c[3]) * kUnit;
        refill(j + 8);
        refill(j + 9);
        if (j + 1 < n) {
            const Entry odd = ring[(j + 1) & 31];
            const float alpha1 = source[4 * j + 7];
            out[4] = float(interpolate(0, j)) * kUnit;
            out[5] = float(odd.c[1]) * kUnit;
            out[6] = float(interpolate(2, j)) * kUnit;
            out[7] = keepAlpha ? alpha1 : float(odd.c[3]) * kUnit;
        }
    }
}

}  // namespace

extern "C" {

void qemrender_export_fixed_callback(const float* source, float* buffer, int32_t count, int32_t bits,
                                     int32_t subsampled, int32_t filter, int32_t, const float* m)
{
    if (count <= 0)
        return;
    const bool sub = subsampled && filter;
    // The matrix in 2.14, offsets in 16-bit units.
    std::int64_t k[10], o[4];
    for (int i = 0; i < 10; ++i)
        k[i] = Saturate32(std::trunc(double(m[i] * 16384.0f)));
    for (int i = 0; i < 4; ++i)
        o[i] = Saturate32(std::trunc(double(m[10 + i] * 65536.0f)));
    const std::int64_t off0 = sub ? 0 : o[0], off2 = sub ? 0 : o[2];
    const int outBits = sub ? 32 : bits;
    for (std::int64_t i = 0; i < count; ++i) {
        const Entry q = Quantised(source + 4 * i, bits);
        const std::int32_t r = q.c[0], g = q.c[1], b = q.c[2], a = q.c[3];
        const std::int64_t c0 = Dot(k, r, g, b, 8192, 14) + off0;
        const std::int64_t c1 = Dot(k + 3, r, g, b, o[1] * 16384, 14);
        const std::int64_t c2 = Dot(k + 6, r, g, b, 8192, 14) + off2;
        const std::int64_t alpha = (std::int64_t(k[9]) * a + o[3] * 16384) >> 14;
        float* out = buffer + 4 * i;
        out[0] = Output(c0, outBits);
        out[1] = Output(c1, outBits);
        out[2] = Output(c2, outBits);
        out[3] = Output(alpha, outBits);
    }
    if (sub)
        qemrender_export_fixed_chroma_filter(buffer, buffer, count, bits, std::int32_t(o[0]), std::int32_t(o[2]));
}

void qemrender_export_fixed_chroma_filter(const float* source, float* destination, int32_t count, int32_t bits,
                                          int32_t cbOffset, int32_t crOffset)
{
    if (count <= 0)
        return;
    static constexpr double kT1 = 0.31103515625, kT3 = 0.083984375, kT5 = 0.033203125, kT7 = 0.01025390625;
    const std::int64_t n = count;
    Entry ring[32];
    for (Entry& e : ring)
        e = kNeutralEntry;
    // Position p at or past the end takes the entry of 2 n - p - 2 (the
    // mirror about the last pixel) or, before the line's start, neutral.
    auto fill = [&](std::int64_t p) {
        if (p < n) {
            ring[p & 31] = Whole(source + 4 * p);
        } else {
            const std::int64_t q = 2 * n - p - 2;
            ring[p & 31] = q >= 0 ? ring[q & 31] : kNeutralEntry;
        }
    };
    for (std::int64_t i = 0; i < 16; ++i) {
        fill(i);
        if (i < n && i > 0)
            ring[(-i) & 31] = ring[i & 31];
    }
    auto filter = [&](int k, std::int64_t j, std::int32_t offset) {
        auto s = [&](int t) { return double(std::int64_t(ring[(j + t) & 31].c[k]) + ring[(j - t) & 31].c[k]); };
        double x = 0.5 * double(ring[j & 31].c[k]);
        x += kT1 * s(1);
        x -= kT3 * s(3);
        x += kT5 * s(5);
        x -= kT7 * s(7);
        x += double(offset);
        return Saturate32(x + 0.5);
    };
    for (std::int64_t j = 0; j < n; j += 2) {
        const std::int32_t cb = filter(0, j, cbOffset), cr = filter(2, j, crOffset);
        const Entry even = ring[j & 31], odd = ring[(j + 1) & 31];
        float* out = destination + 4 * j;
        out[0] = Output(cb, bits);
        out[1] = Output(even.c[1], bits);
        out[2] = Output(cr, bits);
        out[3] = Output(even.c[3], bits);
        out[4] = Output(cb, bits);
        out[5] = Output(odd.c[1], bits);
        out[6] = Output(cr, bits);
        out[7] = Output(odd.c[3], bits);
        fill(j + 16);
        fill(j + 17);
    }
}

void qemrender_import_fixed_chroma_interpolate(const float* source, float* destination, int32_t count, int32_t bits)
{
    Interpolate(source, destination, count, bits, false);
}

void qemrender_import_fixed_callback(const float* source, float* destination, int32_t count, int32_t bits,
                                     int32_t subsampled, int32_t filter, int32_t, const float* m)
{
    if (count <= 0)
        return;
    const bool sub = subsampled && filter;
    const float* in = source;
    int inBits = bits;
    if (sub) {
        // The kernel has written the alpha of a 4:2:2 line (layout 3 with
        // its alpha row): it stays as it is.
        Interpolate(source, destination, count, bits, true);
        in = destination;
        inBits = 16;
    }
    // The matrix in 16.16, offsets in 32.32.
    std::int64_t k[10], o[4];
    for (int i = 0; i < 10; ++i)
        k[i] = Saturate32(std::trunc(double(m[i] * 65536.0f)));
    for (int i = 0; i < 4; ++i)
        o[i] = Saturate64(std::trunc(double(m[10 + i] * 65536.0f * 65536.0f)));
    for (std::int64_t i = 0; i < count; ++i) {
        const Entry q = Quantised(in + 4 * i, inBits);
        const std::int32_t r = q.c[0], g = q.c[1], b = q.c[2], a = q.c[3];
        float* out = destination + 4 * i;
        out[0] = Output(Dot(k, r, g, b, o[0], 16), bits);
        out[1] = Output(Dot(k + 3, r, g, b, o[1], 16), bits);
        out[2] = Output(Dot(k + 6, r, g, b, o[2], 16), bits);
        if (!sub)
            out[3] = Output((__int128(k[9]) * a + o[3]) >> 16, bits);
    }
}

}  // extern "C"
