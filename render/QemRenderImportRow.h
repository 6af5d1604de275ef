// The import algorithm that every row kernel shares, written once over a
// family's sample decoder. A family is a type with
//   static constexpr int kFamily;       // storage family code
//   static constexpr int kBits;         // sample bits the callbacks receive
//   static constexpr int kUnitValues;   // values that fill ...
//   static constexpr int kUnitBytes;    // ... this many bytes exactly
//   static void Decode(const uint8_t* p, std::int64_t units, float* out);
// where Decode turns whole units into kUnitValues scaled floats each.
//
// Reading stays inside each stored line: a line may be read up to
// max(bare length, pitch) bytes from its start. A unit that crosses that
// end is decoded from a zero-padded copy of its bytes inside the line. The
// lone pixel of an odd-width 4:2:2 line takes its Cr from the stored pair
// when the unit holding it lies inside the line, else neutral 0.5.
#pragma once

#include "render/QemRenderFormat.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QemRenderImportRows {

// Slots 0 and 2 of the odd pixel of a 4:2:2 pair until a callback fills them.
constexpr float kMissingChroma = 1e37f;
// Pixels converted per step: a whole number of units of every family in
// every layout, and even.
constexpr int kChunkPixels = 96;

// The colour matrix, read once per call.
struct Matrix {
    // A null matrix (the kernels that take none) reads as the identity.
    explicit Matrix(const float* m)
    {
        static constexpr float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
        std::memcpy(v, m ? m : kIdentity, sizeof v);
    }
    float v[14];

    // The three colour rows of (c0, c1, c2) into out[0..2]; out may be the
    // input pixel.
    void Colour(float c0, float c1, float c2, float* out) const
    {
        const float r0 = ((v[0] * c0 + v[1] * c1) + v[2] * c2) + v[10];
        const float r1 = ((v[3] * c0 + v[4] * c1) + v[5] * c2) + v[11];
        const float r2 = ((v[6] * c0 + v[7] * c1) + v[8] * c2) + v[12];
        out[0] = r0;
        out[1] = r1;
        out[2] = r2;
    }
    float Alpha(float a) const { return a * v[9] + v[13]; }
};

// Decodes values [first, first + count) of a line, first a multiple of the
// unit, into out (rounded up to whole units); limit is the line's readable
// length in bytes.
template <class F>
inline void DecodeValues(const std::uint8_t* line, std::int64_t first, std::int64_t count, std::int64_t limit,
                         float* out)
{
    const std::int64_t units = (count + F::kUnitValues - 1) / F::kUnitValues;
    const std::int64_t start = first / F::kUnitValues * F::kUnitBytes;
    const std::int64_t inside = limit > start ? std::min(units, (limit - start) / F::kUnitBytes) : 0;
    if (inside > 0)
        F::Decode(line + start, inside, out);
    constexpr std::int64_t kPadUnits = 4;
    for (std::int64_t u = inside; u < units; u += kPadUnits) {
        std::uint8_t pad[kPadUnits * F::kUnitBytes] = {};
        const std::int64_t n = std::min(kPadUnits, units - u);
        const std::int64_t at = start + u * F::kUnitBytes;
        const std::int64_t bytes = std::clamp<std::int64_t>(limit - at, 0, n * F::kUnitBytes);
        if (bytes > 0)
            std::memcpy(pad, line + at, std::size_t(bytes));
        F::Decode(pad, n, out + u * F::kUnitValues);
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

// Values of one pixel (layouts 4 to 13) or one pair (layouts 1 to 3).
constexpr int GroupValues(int layout)
{
    return layout == 1 || layout == 2 ? 4
         : layout == 3                ? 6
         : layout == 4 || layout == 6 || layout == 7 ? 3
         : layout == 12 || layout == 13 ? 1
                                        : 4;
}

// Converts pixels [0, count) of one chunk from its decoded values v.
template <int L>
inline void Assemble(const float* v, int count, float* out, std::uint32_t flags, const Matrix& m, bool callback)
{
    using namespace QemRenderFormat;
    if constexpr (L == Single) {
        for (int i = 0; i < count; ++i)
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = v[i];
    } else if constexpr (L == Luma) {
        if (callback) {
            for (int i = 0; i < count; ++i) {
                out[4 * i] = 0.5f;
                out[4 * i + 1] = v[i];
                out[4 * i + 2] = 0.5f;
                out[4 * i + 3] = 0.5f;
            }
        } else {
            // Row 1 of the matrix for neutral chroma.
            const float cb = 0.5f * m.v[3], cr = 0.5f * m.v[5];
            for (int i = 0; i < count; ++i) {
                const float g = ((cb + v[i] * m.v[4]) + cr) + m.v[11];
                out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = g;
                out[4 * i + 3] = 0.5f;
            }
        }
    } else if constexpr (L >= Ycc444 && L <= Rgba) {
        constexpr int n = Order<L>::n;
        constexpr bool kAlpha = n == 4;
        const bool matrix = (L == Ycc444 || L == Ycc444Alpha) ? !callback : !(flags & QEMRENDER_FLAG_NO_MATRIX);
        for (int i = 0; i < count; ++i) {
            const float* p = v + n * i;
            float* o = out + 4 * i;
            float c[4];
            for (int k = 0; k < n; ++k)
                c[Order<L>::s[k]] = p[k];
            if (matrix) {
                m.Colour(c[0], c[1], c[2], o);
                o[3] = kAlpha ? m.Alpha(c[3]) : 1.0f;
            } else {
                o[0] = c[0];
                o[1] = c[1];
                o[2] = c[2];
                o[3] = kAlpha ? c[3] : 1.0f;
            }
        }
    } else {
        static_assert(L >= Ycc422Cb && L <= Ycc422Alpha, "no such layout");
        // Positions of Cb, Y0, Cr, Y1 (and A0, A1) within a pair's values.
        constexpr int cb = L == Ycc422Y ? 1 : 0;
        constexpr int y0 = L == Ycc422Y ? 0 : 1;
        constexpr int cr = L == Ycc422Y ? 3 : (L == Ycc422Cb ? 2 : 3);
        constexpr int y1 = L == Ycc422Y ? 2 : (L == Ycc422Cb ? 3 : 4);
        constexpr int g = GroupValues(L);
        int i = 0;
#if defined(__SSE2__)
        if constexpr (L != Ycc422Alpha) {
            // Whole pairs by moving bits only: the same floats as below.
            const __m128 keep012 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
            const __m128 keep1 = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
            const __m128 evenFill = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
            const __m128 oddFill = _mm_set_ps(1.0f, kMissingChroma, 0.0f, kMissingChroma);
            for (; i + 1 < count; i += 2) {
                const __m128 pair = _mm_loadu_ps(v + 2 * i);
                // Layout 1: Cb Y0 Cr Y1; layout 2: Y0 Cb Y1 Cr.
                const __m128 even = L == Ycc422Cb ? pair : _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 3, 0, 1));
                const __m128 y1 = L == Ycc422Cb ? _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 3, 3, 3))
                                                : _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 2, 2, 2));
                _mm_storeu_ps(out + 4 * i, _mm_or_ps(_mm_and_ps(even, keep012), evenFill));
                _mm_storeu_ps(out + 4 * i + 4, _mm_or_ps(_mm_and_ps(y1, keep1), oddFill));
            }
        }
#endif
        for (; i < count; i += 2) {
            const float* p = v + g * (i / 2);
            float* o = out + 4 * i;
            o[0] = p[cb];
            o[1] = p[y0];
            o[2] = p[cr];
            o[3] = L == Ycc422Alpha ? m.Alpha(p[2]) : 1.0f;
            if (i + 1 < count) {
                o[4] = kMissingChroma;
                o[5] = p[y1];
                o[6] = kMissingChroma;
                o[7] = L == Ycc422Alpha ? m.Alpha(p[5]) : 1.0f;
            }
        }
        (void)flags;
        (void)callback;
    }
}

// Index of the Cr value within a 4:2:2 pair's values.
constexpr int CrIndex(int layout) { return layout == QemRenderFormat::Ycc422Cb ? 2 : 3; }

// One kernel call: lines [first, last) of layout L of family F.
template <class F, int L>
void Convert(float* dst, const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t pitchArg,
             std::int32_t firstArg, std::int32_t lastArg, std::uint32_t flags, const float* matrix,
             qemrender_chroma_callback callback)
{
    using namespace QemRenderFormat;
    const std::int64_t w = std::max<std::int32_t>(width, 0);
    const std::int64_t pitch = pitchArg != 0 ? pitchArg : DefaultPitch(F::kFamily, L, w, flags);
    const std::int32_t first = std::max<std::int32_t>(firstArg, 0);
    const std::int32_t last = std::min(lastArg, height);
    if (first >= last)
        return;
    const std::int64_t limit = std::max(LineBytes(F::kFamily, L, w), pitch);
    constexpr bool k422 = Is422(L);
    constexpr int kGroup = GroupValues(L);
    constexpr bool kTakesCallback = k422 || L == Ycc444 || L == Ycc444Alpha || L == Luma;
    const Matrix m(matrix);
    float values[kChunkPixels * 4 + 8];
    for (std::int32_t y = first; y < last; ++y) {
        const std::int64_t row = (flags & QEMRENDER_FLAG_BOTTOM_UP) ? std::int64_t(height) - 1 - y : y;
        const std::uint8_t* line = src + row * pitch;
        float* out = dst + std::int64_t(y) * w * 4;
        for (std::int64_t x = 0; x < w; x += kChunkPixels) {
            const int count = int(std::min<std::int64_t>(kChunkPixels, w - x));
            const std::int64_t firstValue = k422 ? x / 2 * kGroup : x * kGroup;
            const std::int64_t values422 = std::int64_t(count + 1) / 2 * kGroup;
            DecodeValues<F>(line, firstValue, k422 ? values422 : std::int64_t(count) * kGroup, limit, values);
            if (k422 && (count & 1)) {
                // The lone last pixel of an odd width.
                const int cr = (count - 1) / 2 * kGroup + CrIndex(L);
                const std::int64_t crUnitEnd = ((firstValue + cr) / F::kUnitValues + 1) * F::kUnitBytes;
                if (crUnitEnd > limit)
                    values[cr] = 0.5f;
            }
            Assemble<L>(values, count, out + 4 * x, flags, m, callback != nullptr);
        }
        if (kTakesCallback && callback)
            callback(out, out, width, F::kBits, k422, k422, 0, matrix);
    }
}

template <class F, int L>
void KernelSingle(float* dst, const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t pitch,
                  std::int32_t first, std::int32_t last, std::uint32_t flags)
{
    Convert<F, L>(dst, src, width, height, pitch, first, last, flags, nullptr, nullptr);
}

template <class F, int L>
void KernelMatrix(float* dst, const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t pitch,
                  std::int32_t first, std::int32_t last, std::uint32_t flags, const float* matrix)
{
    Convert<F, L>(dst, src, width, height, pitch, first, last, flags, matrix, nullptr);
}

template <class F, int L>
void KernelChroma(float* dst, const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t pitch,
                  std::int32_t first, std::int32_t last, std::uint32_t flags, const float* matrix,
                  qemrender_chroma_callback callback)
{
    Convert<F, L>(dst, src, width, height, pitch, first, last, flags, matrix, callback);
}

// The 13 kernels of family F, each layout its own.
template <class F>
constexpr QemRenderImportFamily MakeFamily()
{
    using namespace QemRenderFormat;
    QemRenderImportFamily f{};
    f.chroma[Ycc422Cb] = KernelChroma<F, Ycc422Cb>;
    f.chroma[Ycc422Y] = KernelChroma<F, Ycc422Y>;
    f.chroma[Ycc422Alpha] = KernelChroma<F, Ycc422Alpha>;
    f.chroma[Ycc444] = KernelChroma<F, Ycc444>;
    f.chroma[Ycc444Alpha] = KernelChroma<F, Ycc444Alpha>;
    f.chroma[Luma] = KernelChroma<F, Luma>;
    f.matrix[Bgr] = KernelMatrix<F, Bgr>;
    f.matrix[Rgb] = KernelMatrix<F, Rgb>;
    f.matrix[Abgr] = KernelMatrix<F, Abgr>;
    f.matrix[Argb] = KernelMatrix<F, Argb>;
    f.matrix[Bgra] = KernelMatrix<F, Bgra>;
    f.matrix[Rgba] = KernelMatrix<F, Rgba>;
    f.single = KernelSingle<F, Single>;
    return f;
}

// Family F whose layout-7 kernel is the partner's layout-6 kernel.
template <class F, class Partner>
constexpr QemRenderImportFamily MakePairFamily()
{
    QemRenderImportFamily f = MakeFamily<F>();
    f.matrix[QemRenderFormat::Rgb] = KernelMatrix<Partner, QemRenderFormat::Bgr>;
    return f;
}

}  // namespace QemRenderImportRows
