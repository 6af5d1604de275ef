// The export algorithm that every row kernel shares, written once over a
// family's sample encoder. A family is a type with
//   static constexpr int kFamily;       // storage family code
//   static constexpr int kBits;         // sample bits the callbacks receive
//   static constexpr bool kClamp;       // inputs clamped to [0, 1] (integer families)
//   static constexpr int kUnitValues;   // values that fill ...
//   static constexpr int kUnitBytes;    // ... this many bytes exactly
//   static void Encode(const float* values, std::int64_t units, std::uint8_t* out);
//   static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out);
// where Encode packs whole units of kUnitValues floats each, and EncodeFast
// does the same on the vector path (it may be Encode itself). A family whose
// line can end inside a unit says which bytes of that unit it writes:
//   static constexpr std::uint32_t PartialMask(int values);
//   static constexpr bool kWholeSingleUnits;
// PartialMask(v) is the mask of the unit's bytes (bit j: byte j) written
// when only its first v values belong to the line; the other bytes keep
// their contents, and the bits of written bytes that hold no value are 0.
// kWholeSingleUnits writes the last unit whole (empty values 0) in the
// one-value layouts (12, 13, 17 to 20). Without them a last unit is written
// up to its last byte that holds a value.
//
// A line is built as its value stream (the values in storage order, pair by
// pair in the 4:2:2 layouts) chunk by chunk, then packed. Writing stays
// inside each stored line: no byte at or past max(bare length, pitch) from
// the line's start is written, so the last group of an odd-width 4:2:2 line
// is cut short there. The pixel after an odd-width 4:2:2 line (the lone
// pixel's partner) mirrors pixel width - 2 (pixel 0 in a line of one): the
// kernels read nothing past the float line.
#pragma once

#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/QemRenderFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QemRenderExportRows {

// Slots 0 and 2 of the odd pixel of a 4:2:2 pair, filled by the callbacks.
constexpr float kMissingChroma = 1e37f;
// Pixels converted per step: a whole number of units of every family in
// every layout, and even.
constexpr int kChunkPixels = 96;

// v clamped to [0, 1]; a NaN stays NaN (the sample conversion stores 0).
inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The pixel that stands at position p of a line of count pixels when the
// line is mirrored about its first and its last pixel.
inline std::int64_t Mirror(std::int64_t p, std::int64_t count)
{
    if (count <= 1)
        return 0;
    const std::int64_t period = 2 * (count - 1);
    std::int64_t q = p % period;
    if (q < 0)
        q += period;
    return q < count ? q : period - q;
}

// The colour matrix, read once per call.
struct Matrix {
    // A null matrix (the kernels that take none) reads as the identity.
    explicit Matrix(const float* m)
    {
        static constexpr float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
        std::memcpy(v, m ? m : kIdentity, sizeof v);
    }
    float v[14];

    float Row(int r, float c0, float c1, float c2) const
    {
        return ((v[3 * r] * c0 + v[3 * r + 1] * c1) + v[3 * r + 2] * c2) + v[10 + r];
    }
    float Alpha(float a) const { return a * v[9] + v[13]; }
};

// Which bytes of a unit a family writes when the line ends inside it.
template <class F, class = void>
struct PartialUnit {
    // The bytes up to the last one that holds a bit of the first v values.
    static constexpr std::uint32_t Mask(int v)
    {
        return (std::uint32_t(1) << ((v * F::kUnitBytes + F::kUnitValues - 1) / F::kUnitValues)) - 1;
    }
    static constexpr bool kWholeSingle = false;
};
template <class F>
struct PartialUnit<F, std::void_t<decltype(F::PartialMask(1))>> {
    static constexpr std::uint32_t Mask(int v) { return F::PartialMask(v); }
    static constexpr bool kWholeSingle = F::kWholeSingleUnits;
};

// Packs values [first, first + count) of a line, first a multiple of the
// unit, from values (which must have room up to the next whole unit); limit
// is the line's writable length in bytes. A unit that the values fill in
// part is written as the family's partial rule says (whole with wholeLast);
// a unit that reaches past the limit is built apart and only its bytes
// before the limit are stored.
template <class F, bool kFast>
inline void EncodeValues(std::uint8_t* line, std::int64_t first, std::int64_t count, std::int64_t limit,
                         bool wholeLast, float* values)
{
    const std::int64_t units = (count + F::kUnitValues - 1) / F::kUnitValues;
    for (std::int64_t k = count; k < units * F::kUnitValues; ++k)
        values[k] = 0.0f;
    const std::int64_t start = first / F::kUnitValues * F::kUnitBytes;
    const std::int64_t full = count / F::kUnitValues;
    const std::int64_t inside = limit > start ? std::min(full, (limit - start) / F::kUnitBytes) : 0;
    if (inside > 0) {
        if constexpr (kFast)
            F::EncodeFast(values, inside, line + start);
        else
            F::Encode(values, inside, line + start);
    }
    constexpr std::uint32_t kAll = (std::uint32_t(1) << F::kUnitBytes) - 1;
    for (std::int64_t u = inside; u < units; ++u) {
        const std::int64_t at = start + u * F::kUnitBytes;
        if (at >= limit)
            break;
        const std::uint32_t mask =
            u < full || wholeLast ? kAll : PartialUnit<F>::Mask(int(count - full * F::kUnitValues));
        std::uint8_t pad[F::kUnitBytes];
        F::Encode(values + u * F::kUnitValues, 1, pad);
        for (int j = 0; j < F::kUnitBytes && at + j < limit; ++j)
            if (mask >> j & 1)
                line[at + j] = pad[j];
    }
}

// Stream order of the components of the layouts 4 to 11: the float slot of
// each value of a pixel.
template <int L>
struct Order;
template <> struct Order<QemRenderFormat::Ycc444> { static constexpr int n = 3, s[4] = {0, 1, 2, 3}; };
template <> struct Order<QemRenderFormat::Ycc444Alpha> { static constexpr int n = 4, s[4] = {0, 1, 2, 3}; };
template <> struct Order<QemRenderFormat::Bgr> { static constexpr int n = 3, s[4] = {2, 1, 0, 3}; };
template <> struct Order<QemRenderFormat::Rgb> { static constexpr int n = 3, s[4] = {0, 1, 2, 3}; };
template <> struct Order<QemRenderFormat::Abgr> { static constexpr int n = 4, s[4] = {3, 2, 1, 0}; };
template <> struct Order<QemRenderFormat::Argb> { static constexpr int n = 4, s[4] = {3, 0, 1, 2}; };
template <> struct Order<QemRenderFormat::Bgra> { static constexpr int n = 4, s[4] = {2, 1, 0, 3}; };
template <> struct Order<QemRenderFormat::Rgba> { static constexpr int n = 4, s[4] = {0, 1, 2, 3}; };
template <> struct Order<QemRenderFormat::Luma> { static constexpr int n = 1, s[4] = {1, 0, 2, 3}; };

// Values of one pixel (layouts 4 to 20) or one pair (layouts 1 to 3).
constexpr int GroupValues(int layout)
{
    return layout == 1 || layout == 2 ? 4
         : layout == 3                ? 6
         : layout == 4 || layout == 6 || layout == 7 ? 3
         : layout == 5 || (layout >= 8 && layout <= 11) ? 4
                                                          : 1;
}

// Slot of the Bayer sample at (line parity, column parity).
constexpr int BayerSlot(int layout, int oddLine, int oddColumn)
{
    // Rows: layouts 17 to 20; columns: (even, even), (even, odd), (odd, even), (odd, odd).
    constexpr int kSlot[4][4] = {{2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}};
    return kSlot[layout - 17][2 * oddLine + oddColumn];
}

// What one kernel call needs to build the values of a chunk.
struct Line {
    const float* in;      // the line buffer after a callback, else the source line
    const float* source;  // the source line
    std::int64_t width;
    std::int32_t y;       // image line (Bayer phase)
    bool matrix;          // the kernel applies the matrix (layouts 4 to 12)
};

#if defined(__SSE2__)
// Four pixels at p as columns: slots 0 to 3.
struct Columns {
    __m128 c0, c1, c2, a;
};
inline Columns LoadColumns(const float* p)
{
    __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + 4), r2 = _mm_loadu_ps(p + 8), r3 = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {r0, r1, r2, r3};
}
// Clamp01 on four lanes, NaN kept: max and min return their second operand
// for a NaN.
inline __m128 Clamp4(__m128 v)
{
    return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v));
}
inline __m128 Row4(const __m128* m, int r, const Columns& c)
{
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m[3 * r], c.c0), _mm_mul_ps(m[3 * r + 1], c.c1)),
                                 _mm_mul_ps(m[3 * r + 2], c.c2)),
                      m[10 + r]);
}
// Stores four pixels of n values each (columns v[0..n-1]) at out, n * 4
// floats; with n = 3 the float after them is overwritten too.
inline void StorePixels(__m128 v0, __m128 v1, __m128 v2, __m128 v3, int n, float* out)
{
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _mm_storeu_ps(out, v0);
    _mm_storeu_ps(out + n, v1);
    _mm_storeu_ps(out + 2 * n, v2);
    _mm_storeu_ps(out + 3 * n, v3);
}
#endif

// Builds the values of pixels [x, x + count) of one line (pairs in the 4:2:2
// layouts; count is even there unless the chunk ends the line). v must have
// room for one float more than the chunk's values.
template <class F, int L, bool kFast>
inline void Assemble(const Line& line, std::int64_t x, int count, const Matrix& m, std::uint32_t flags, float* v)
{
    using namespace QemRenderFormat;
    const float* in = line.in + 4 * x;
    auto clamp = [](float c) { return F::kClamp ? Clamp01(c) : c; };
    if constexpr (L == Single) {
        for (int i = 0; i < count; ++i)
            v[i] = in[4 * i + 3];
    } else if constexpr (IsBayer(L)) {
        const int oddLine = line.y & 1;
        const int even = BayerSlot(L, oddLine, 0), odd = BayerSlot(L, oddLine, 1);
        int i = 0;
        for (; i + 1 < count; i += 2) {
            v[i] = in[4 * i + even];
            v[i + 1] = in[4 * i + 4 + odd];
        }
        if (i < count)
            v[i] = in[4 * i + even];
    } else if constexpr (Is422(L)) {
        // Positions of Cb, Y0, Cr, Y1 (and A0, A1) within a pair's values.
        constexpr int cb = L == Ycc422Y ? 1 : 0;
        constexpr int y0 = L == Ycc422Y ? 0 : 1;
        constexpr int cr = L == Ycc422Y ? 3 : (L == Ycc422Cb ? 2 : 3);
        constexpr int y1 = L == Ycc422Y ? 2 : (L == Ycc422Cb ? 3 : 4);
        constexpr int g = GroupValues(L);
        const float* src = line.source + 4 * x;
        int i = 0;
#if defined(__SSE2__)
        if constexpr (kFast && L != Ycc422Alpha) {
            // Whole pairs by moving floats only.
            for (; i + 1 < count; i += 2) {
                const __m128 p0 = _mm_loadu_ps(in + 4 * i), p1 = _mm_loadu_ps(in + 4 * i + 4);
                __m128 pair;
                if constexpr (L == Ycc422Cb) {
                    // c0, c1, c2 of the even pixel, c1 of the odd one.
                    const __m128 t = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 1, 2, 2));
                    pair = _mm_shuffle_ps(p0, t, _MM_SHUFFLE(2, 0, 1, 0));
                } else {
                    // c1 and c0 of the even pixel, c1 of the odd one, c2 of the even one.
                    const __m128 t = _mm_shuffle_ps(p1, p0, _MM_SHUFFLE(2, 2, 1, 1));
                    pair = _mm_shuffle_ps(p0, t, _MM_SHUFFLE(2, 0, 0, 1));
                }
                _mm_storeu_ps(v + 2 * i, pair);
            }
        }
#endif
        for (; i < count; i += 2) {
            float* p = v + g * (i / 2);
            const float* e = in + 4 * i;
            // The partner of a lone last pixel: from the callback's buffer,
            // else the mirrored source pixel.
            const bool lone = i + 1 >= count && x + i + 1 >= line.width;
            const std::int64_t partner = lone ? Mirror(x + i + 1, line.width) - x : i + 1;
            const float* o = lone && line.in == line.source ? src + 4 * partner : e + 4;
            p[cb] = e[0];
            p[y0] = e[1];
            p[cr] = e[2];
            p[y1] = o[1];
            if constexpr (L == Ycc422Alpha) {
                p[2] = m.Alpha(clamp(src[4 * i + 3]));
                p[5] = m.Alpha(clamp(src[4 * partner + 3]));
            }
        }
    } else {
        static_assert(L == Luma || (L >= Ycc444 && L <= Rgba), "no such layout");
        constexpr int n = Order<L>::n;
        int i = 0;
        if (line.matrix) {
#if defined(__SSE2__)
            if constexpr (kFast) {
                __m128 mv[14];
                for (int k = 0; k < 14; ++k)
                    mv[k] = _mm_set1_ps(m.v[k]);
                for (; i + 3 < count; i += 4) {
                    Columns c = LoadColumns(in + 4 * i);
                    if (F::kClamp) {
                        c.c0 = Clamp4(c.c0);
                        c.c1 = Clamp4(c.c1);
                        c.c2 = Clamp4(c.c2);
                        if (n == 4)
                            c.a = Clamp4(c.a);
                    }
                    if constexpr (L == Luma) {
                        _mm_storeu_ps(v + i, Row4(mv, 1, c));
                    } else {
                        __m128 out[4] = {Row4(mv, 0, c), Row4(mv, 1, c), Row4(mv, 2, c), _mm_setzero_ps()};
                        if (n == 4)
                            out[3] = _mm_add_ps(_mm_mul_ps(c.a, mv[9]), mv[13]);
                        constexpr auto s = Order<L>::s;
                        StorePixels(out[s[0]], out[s[1]], out[s[2]], out[s[3]], n, v + n * i);
                    }
                }
            }
#endif
            for (; i < count; ++i) {
                const float* p = in + 4 * i;
                const float c0 = clamp(p[0]), c1 = clamp(p[1]), c2 = clamp(p[2]);
                if constexpr (L == Luma) {
                    v[i] = m.Row(1, c0, c1, c2);
                } else {
                    const float out[4] = {m.Row(0, c0, c1, c2), m.Row(1, c0, c1, c2), m.Row(2, c0, c1, c2),
                                          n == 4 ? m.Alpha(clamp(p[3])) : 0.0f};
                    for (int k = 0; k < n; ++k)
                        v[n * i + k] = out[Order<L>::s[k]];
                }
            }
        } else {
            // The line buffer after a callback, or the stored slots (flags
            // 0x200 in layouts 6 to 11).
            for (; i < count; ++i) {
                const float* p = in + 4 * i;
                if constexpr (L == Luma) {
                    v[i] = p[1];
                } else {
                    for (int k = 0; k < n; ++k)
                        v[n * i + k] = p[Order<L>::s[k]];
                }
            }
        }
    }
    (void)flags;
}

// Frees the line buffer of one kernel call on every way out.
class LineBuffer {
public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { QemRenderExportTable::FreeLineBuffer(mData); }

    // ((width + 15) & ~15) pixels of four floats, zeroed; false when the
    // memory is not there.
    bool Allocate(std::int64_t width)
    {
        const std::int64_t pixels = std::max<std::int64_t>((width + 15) & ~std::int64_t(15), 16);
        const std::size_t bytes = std::size_t(pixels) * 16;
        mData = static_cast<float*>(QemRenderExportTable::AllocateLineBuffer(bytes));
        if (mData)
            std::memset(mData, 0, bytes);
        return mData != nullptr;
    }
    float* Data() const { return mData; }

private:
    float* mData = nullptr;
};

// One kernel call: lines [first, last) of layout L of family F. Returns 0
// when the line buffer is not there (nothing written), else 1.
template <class F, int L, bool kFast>
std::int32_t Convert(std::uint8_t* dst, const float* src, std::int32_t width, std::int32_t height,
                     std::int32_t pitchArg, std::int32_t firstArg, std::int32_t lastArg, std::uint32_t flags,
                     const float* matrix, qemrender_chroma_callback callback)
{
    using namespace QemRenderFormat;
    constexpr bool k422 = Is422(L);
    constexpr bool kTakesCallback = k422 || L == Ycc444 || L == Ycc444Alpha || L == Luma;
    const std::int64_t w = std::max<std::int32_t>(width, 0);
    // The buffer comes first, whatever the other arguments are.
    LineBuffer buffer;
    if (kTakesCallback && !buffer.Allocate(w))
        return 0;
    const std::int64_t pitch = pitchArg != 0 ? pitchArg : DefaultPitch(F::kFamily, L, w, flags);
    const std::int32_t first = std::max<std::int32_t>(firstArg, 0);
    const std::int32_t last = std::min(lastArg, height);
    if (first >= last || w == 0)
        return 1;
    const std::int64_t limit = std::max(LineBytes(F::kFamily, L, w), pitch);
    constexpr int kGroup = GroupValues(L);
    constexpr bool kWholeLast = PartialUnit<F>::kWholeSingle && (L == Single || L == Luma || IsBayer(L));
    const bool useCallback = kTakesCallback && callback;
    const bool applyMatrix = (L == Ycc444 || L == Ycc444Alpha || L == Luma)
                                 ? !useCallback
                                 : (L >= Bgr && L <= Rgba && !(flags & QEMRENDER_FLAG_NO_MATRIX));
    const Matrix m(matrix);
    float values[kChunkPixels * 4 + 8];
    for (std::int32_t y = first; y < last; ++y) {
        const std::int64_t row = (flags & QEMRENDER_FLAG_BOTTOM_UP) ? std::int64_t(height) - 1 - y : y;
        std::uint8_t* out = dst + row * pitch;
        const float* source = src + std::int64_t(y) * w * 4;
        if (useCallback)
            callback(source, buffer.Data(), width, F::kBits, k422, k422, F::kClamp, matrix);
        const Line line{useCallback ? buffer.Data() : source, source, w, y, applyMatrix};
        for (std::int64_t x = 0; x < w; x += kChunkPixels) {
            const int count = int(std::min<std::int64_t>(kChunkPixels, w - x));
            const std::int64_t firstValue = k422 ? x / 2 * kGroup : x * kGroup;
            const std::int64_t n = k422 ? std::int64_t(count + 1) / 2 * kGroup : std::int64_t(count) * kGroup;
            Assemble<F, L, kFast>(line, x, count, m, flags, values);
            EncodeValues<F, kFast>(out, firstValue, n, limit, kWholeLast, values);
        }
    }
    return 1;
}

template <class F, int L, bool kFast>
std::int32_t KernelSingle(std::uint8_t* dst, const float* src, std::int32_t width, std::int32_t height,
                          std::int32_t pitch, std::int32_t first, std::int32_t last, std::uint32_t flags)
{
    return Convert<F, L, kFast>(dst, src, width, height, pitch, first, last, flags, nullptr, nullptr);
}

template <class F, int L, bool kFast>
std::int32_t KernelMatrix(std::uint8_t* dst, const float* src, std::int32_t width, std::int32_t height,
                          std::int32_t pitch, std::int32_t first, std::int32_t last, std::uint32_t flags,
                          const float* matrix)
{
    return Convert<F, L, kFast>(dst, src, width, height, pitch, first, last, flags, matrix, nullptr);
}

template <class F, int L, bool kFast>
std::int32_t KernelChroma(std::uint8_t* dst, const float* src, std::int32_t width, std::int32_t height,
                          std::int32_t pitch, std::int32_t first, std::int32_t last, std::uint32_t flags,
                          const float* matrix, qemrender_chroma_callback callback)
{
    return Convert<F, L, kFast>(dst, src, width, height, pitch, first, last, flags, matrix, callback);
}

// The 17 kernels of family F, each layout its own.
template <class F, bool kFast>
constexpr QemRenderExportFamily MakeFamily()
{
    using namespace QemRenderFormat;
    QemRenderExportFamily f{};
    f.chroma[Ycc422Cb] = KernelChroma<F, Ycc422Cb, kFast>;
    f.chroma[Ycc422Y] = KernelChroma<F, Ycc422Y, kFast>;
    f.chroma[Ycc422Alpha] = KernelChroma<F, Ycc422Alpha, kFast>;
    f.chroma[Ycc444] = KernelChroma<F, Ycc444, kFast>;
    f.chroma[Ycc444Alpha] = KernelChroma<F, Ycc444Alpha, kFast>;
    f.chroma[Luma] = KernelChroma<F, Luma, kFast>;
    f.matrix[Bgr] = KernelMatrix<F, Bgr, kFast>;
    f.matrix[Rgb] = KernelMatrix<F, Rgb, kFast>;
    f.matrix[Abgr] = KernelMatrix<F, Abgr, kFast>;
    f.matrix[Argb] = KernelMatrix<F, Argb, kFast>;
    f.matrix[Bgra] = KernelMatrix<F, Bgra, kFast>;
    f.matrix[Rgba] = KernelMatrix<F, Rgba, kFast>;
    f.single[Single] = KernelSingle<F, Single, kFast>;
    f.single[BayerBggr] = KernelSingle<F, BayerBggr, kFast>;
    f.single[BayerGbrg] = KernelSingle<F, BayerGbrg, kFast>;
    f.single[BayerGrbg] = KernelSingle<F, BayerGrbg, kFast>;
    f.single[BayerRggb] = KernelSingle<F, BayerRggb, kFast>;
    return f;
}

}  // namespace QemRenderExportRows
