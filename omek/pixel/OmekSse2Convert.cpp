// SSE2 frame converters. Each vector step has a plain form in this file or
// in OmekPixelKernels that gives the same bytes; the tests hold them to it.

#include "omek/pixel/OmekSse2Convert.h"

#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekYuvConvert.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

using namespace OmekPixelFrame;

namespace {

const char* const kSource = OMEK_CONVERT_SOURCE;

// Gates the _mm_stream_si128 stores, which fault on an address that is not a multiple of 16.
inline bool Aligned16(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

// ---------------------------------------------------------------------------
// BGR 8-bit

// Pixels 2k and 2k + 1 of a group of sixteen, whose stored bytes sit at byte
// 6k of the 48 loaded in v0, v1, v2, moved to bytes 0-5.
template <int K> inline __m128i Pair(__m128i v0, __m128i v1, __m128i v2)
{
    // Pairs 2 and 5 straddle two registers. Pair 2 starts at byte 12, so its first four bytes come
    // from the end of v0 and the last two from the start of v1. Bytes 6-15 of a result may hold
    // neighbouring pixels, which BgrPairToImage drops or covers.
    switch (K) {
    case 0: return v0;
    case 1: return _mm_srli_si128(v0, 6);
    case 2: return _mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4));
    case 3: return _mm_srli_si128(v1, 2);
    case 4: return _mm_srli_si128(v1, 8);
    case 5: return _mm_or_si128(_mm_srli_si128(v1, 14), _mm_slli_si128(v2, 2));
    case 6: return _mm_srli_si128(v2, 4);
    default: return _mm_srli_si128(v2, 10);
    }
}

// Two internal pixels from B0 G0 R0 B1 G1 R1 in bytes 0-5: each byte in the
// high byte of its component, alpha 0xFFFF.
inline __m128i BgrPairToImage(__m128i pair, __m128i alpha)
{
    // Zero is the first operand, so it becomes the low byte and the sample the high one: 0x80
    // gives 0x8000 and 0xFF gives 0xFF00.
    const __m128i wide = _mm_unpacklo_epi8(_mm_setzero_si128(), pair);               // B0 G0 R0 B1 G1 R1 . .
    const __m128i p0 = _mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 0, 1, 2));             // R0 G0 B0 .
    const __m128i p1 = _mm_shufflelo_epi16(_mm_srli_si128(wide, 6), _MM_SHUFFLE(3, 0, 1, 2)); // R1 G1 B1 .
    // Lane 3 of p0 and p1 still holds a stray sample. OR with 0xFFFF overwrites whatever is there,
    // so no masking is needed first.
    return _mm_or_si128(_mm_unpacklo_epi64(p0, p1), alpha);
}

// K counts 16-byte registers, two pixels each, so out must be 16-byte aligned. The store bypasses
// the cache and is weakly ordered; the caller fences once after the last row.
template <int K> inline void StoreBgrPair(__m128i* out, __m128i v0, __m128i v1, __m128i v2, __m128i alpha)
{
    _mm_stream_si128(out + K, BgrPairToImage(Pair<K>(v0, v1, v2), alpha));
}

// Turns 48 stored bytes into 128 image bytes per step, so the three loads never read past the
// sixteen pixels they convert.
void ImportBgr8Row(const unsigned char* src, char* dst, int width)
{
    // _mm_set_epi16 lists the highest lane first, so the ones land in lanes 3 and 7, the alpha of
    // both pixels.
    const __m128i alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const int steps = width / 16;
    for (int i = 0; i < steps; ++i, src += 48, dst += 128) {
        _mm_prefetch(reinterpret_cast<const char*>(src + 48), _MM_HINT_NTA);
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        StoreBgrPair<0>(out, v0, v1, v2, alpha);
        StoreBgrPair<1>(out, v0, v1, v2, alpha);
        StoreBgrPair<2>(out, v0, v1, v2, alpha);
        StoreBgrPair<3>(out, v0, v1, v2, alpha);
        StoreBgrPair<4>(out, v0, v1, v2, alpha);
        StoreBgrPair<5>(out, v0, v1, v2, alpha);
        StoreBgrPair<6>(out, v0, v1, v2, alpha);
        StoreBgrPair<7>(out, v0, v1, v2, alpha);
    }
    // The loop has moved src and dst past the converted pixels. With width 1926, 120 steps cover
    // 1920 pixels and 6 remain here.
    OmekPixelKernels::Import3x8Plain(true, src, dst, width % 16);
}

// ---------------------------------------------------------------------------
// Y'CbCr 4:2:2 in fixed point

// Coefficients of one (matrix, range): 8192 = 1.0; the offsets are those of
// the 15-bit samples.
struct FixedCoeffs {
    // All coefficients must fit a signed 16-bit lane, as _mm_mulhi_epi16 multiplies them there. A
    // sample times a coefficient, shifted right by 16, yields a sum in which 4096 is full scale;
    // Channel and FixedRgb then multiply by 16.
    std::int16_t kY;
    std::int16_t kCb[3]; // R, G, B
    std::int16_t kCr[3];
};

// Index 0 is full range and index 1 legal range, selected by range - 1. The legal row has larger
// factors because its samples span less: 9539 / 8192 is about 255 / 219.
const FixedCoeffs kBt601[2] = {{8192, {0, -2756, 14192}, {11229, -5720, 0}},
                               {9539, {0, -3209, 16525}, {13075, -6660, 0}}};
const FixedCoeffs kSmpte240[2] = {{8192, {0, -1815, 14625}, {12622, -3817, 0}},
                                  {9539, {0, -2113, 17029}, {14697, -4445, 0}}};
const FixedCoeffs kBt709[2] = {{8192, {0, -1500, 14862}, {12613, -3749, 0}},
                               {9539, {0, -1747, 17305}, {14686, -4366, 0}}};

// Samples (8-bit or 16-bit), their scaling and offsets.
struct FixedLayout {
    // Describes one stored format so that ImportYuvFixed can serve both. pairBytes is the size of
    // one Cb Y' Cr Y' group, which carries two pixels, and stepPixels is how many pixels one
    // 16-byte load holds. tail converts what is left of a row after whole steps.
    bool eightBit;
    std::int16_t chromaOffset;
    std::int16_t lumaOffset; // legal range; 0 for full range
    int pairBytes;
    int stepPixels;
    bool (*tail)(char*, const char*, int, int, int);
    const char* member;
    const char* tailFailed;
};

// The offsets pass through the same widening as the samples: 128 x 257 >> 1 = 16448 and 16 x 257
// >> 1 = 2056. They must change together with that widening, or neutral grey gets a tint.
const FixedLayout kYuv8 = {true, 16448, 2056, 4, 8, OmekPixelConvert::CppImportYuv8, "OmekIo::Sse2ImportYuv8",
                           "CppImportYuv8() failed"};
const FixedLayout kYuv16Be = {false, 16384, 2048, 8, 4, OmekPixelConvert::CppImportYuv16Be,
                              "OmekIo::Sse2ImportYuv16Be", "CppImportYuv16Be() failed"};

// The coefficients of (matrix, range), or null with the reason.
const FixedCoeffs* Coefficients(int matrix, int range, const char** error)
{
    // Must precede the switch, since range - 1 indexes two-element tables.
    if (range != 1 && range != 2) {
        *error = "unsupported range";
        return nullptr;
    }
    switch (matrix) {
    case 125:
    case 601: return &kBt601[range - 1];
    case 240: return &kSmpte240[range - 1];
    case 274:
    case 709: return &kBt709[range - 1];
    default: *error = "unsupported matrix"; return nullptr;
    }
}

// The signed upper 16 bits of a 16 x 16-bit product.
inline std::int32_t Hi(std::int32_t a, std::int32_t b)
{
    // The shift rounds towards minus infinity, as _mm_mulhi_epi16 does: Hi(-1, 8192) is -1, not 0.
    // A division by 65536 would round towards zero and break the match with the vector code. Both
    // factors must fit 16 bits, so that the product fits 32.
    return (a * b) >> 16;
}

// A channel sum (16-bit arithmetic) clamped at 0 and scaled by 16 with
// unsigned saturation.
inline std::uint32_t Channel(std::int32_t sum)
{
    // The narrowing reproduces the wraparound of _mm_add_epi16.
    const std::int16_t v = static_cast<std::int16_t>(sum);
    if (v <= 0)
        return 0;
    // 4095 gives 65520, while 4096 x 16 = 65536 no longer fits 16 bits and is held at 65535.
    return v >= 4096 ? 65535u : static_cast<std::uint32_t>(v) * 16;
}

// The plain loop of the fixed-point step over pixels pixels (a multiple of 2).
void FixedPlain(const FixedLayout& l, const FixedCoeffs& k, std::int16_t lumaOffset, const unsigned char* src,
                char* dst, int pixels)
{
    auto sample = [&](const unsigned char* p) -> std::int32_t {
        // Multiplying by 257 puts the byte in both halves of the word, like unpacking a register
        // with itself in FixedStep8. Halving keeps samples at 32767 or less, so they stay positive
        // as signed words.
        return l.eightBit ? static_cast<std::int32_t>((p[0] * 257u) >> 1) : static_cast<std::int32_t>(Be16(p) >> 1);
    };
    const int step = l.eightBit ? 1 : 2;
    // One group is Cb Y0 Cr Y1; both pixels share its chroma, without interpolation towards the
    // next group.
    for (int x = 0; x < pixels; x += 2, src += l.pairBytes, dst += 16) {
        const std::int32_t cb = static_cast<std::int16_t>(sample(src) - l.chromaOffset);
        const std::int32_t cr = static_cast<std::int16_t>(sample(src + 2 * step) - l.chromaOffset);
        for (int i = 0; i < 2; ++i) {
            // Picks samples 1 and 3 of the group. For legal-range white, 235 becomes 30197, less
            // 2056 is 28141, and times 9539 >> 16 is 4096; with neutral chroma all three channels
            // reach 65535.
            const std::int32_t y = static_cast<std::int16_t>(sample(src + (2 * i + 1) * step) - lumaOffset);
            const std::int32_t ky = Hi(y, k.kY);
            std::uint32_t c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = Channel(ky + Hi(cb, k.kCb[ch]) + Hi(cr, k.kCr[ch]));
            StorePixel(dst + 8 * i, c[0], c[1], c[2], 0xFFFF);
        }
    }
}

// Each member repeats one constant in all eight lanes. ImportYuvFixed fills them once per call,
// and the steps only read them.
struct FixedVectors {
    __m128i kY, kCbR, kCbG, kCbB, kCrR, kCrG, kCrB, chroma, luma, alpha;
};

// R, G, B of eight pixels from their luma and their pairs' chroma (15-bit,
// offsets removed), as 16-bit components.
inline void FixedRgb(const FixedVectors& v, __m128i y, __m128i cb, __m128i cr, __m128i* rgb)
{
    // The high halves are added after truncating each product separately, in the same way as
    // FixedPlain; summing the full products first would round differently.
    const __m128i ky = _mm_mulhi_epi16(y, v.kY);
    const __m128i kCb[3] = {v.kCbR, v.kCbG, v.kCbB}, kCr[3] = {v.kCrR, v.kCrG, v.kCrB};
    for (int ch = 0; ch < 3; ++ch) {
        __m128i s = _mm_add_epi16(_mm_add_epi16(ky, _mm_mulhi_epi16(cb, kCb[ch])), _mm_mulhi_epi16(cr, kCr[ch]));
        // Negative sums must go before the unsigned doublings, which would read them as large
        // values and saturate to white instead of black.
        s = _mm_max_epi16(s, _mm_setzero_si128());
        // x 16 with unsigned saturation: four saturating doublings.
        s = _mm_adds_epu16(s, s);
        // A sum of 4096 runs 8192, 16384, 32768 and then sticks at 65535 instead of wrapping to 0.
        s = _mm_adds_epu16(s, s);
        s = _mm_adds_epu16(s, s);
        rgb[ch] = _mm_adds_epu16(s, s);
    }
}

// Luma (odd lanes) and chroma (even lanes) of sample lanes Cb Y Cr Y ...,
// packed: lo gives lanes 0-3 of the result, hi lanes 4-7.
inline __m128i OddLanes(__m128i lo, __m128i hi)
{
    // The logical shift brings each luma down into its 32-bit lane. _mm_packs_epi32 saturates as
    // signed, which leaves the samples unchanged only because they have already been halved to 15
    // bits.
    return _mm_packs_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
}

inline __m128i EvenLanes(__m128i lo, __m128i hi)
{
    // Shifting left and back clears the luma out of the upper half of each 32-bit lane, leaving
    // the chroma alone for the pack.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Stores pixels 0-3 (lo) or 4-7 (hi) of R, G, B and alpha.
inline void StoreRgba(__m128i* out, const __m128i* rgb, __m128i alpha, bool high)
{
    // Interleaves in two stages: words give R0 G0 R1 G1 and B0 A0 B1 A1, then 32-bit units give R0
    // G0 B0 A0 R1 G1 B1 A1.
    const __m128i rg = high ? _mm_unpackhi_epi16(rgb[0], rgb[1]) : _mm_unpacklo_epi16(rgb[0], rgb[1]);
    const __m128i ba = high ? _mm_unpackhi_epi16(rgb[2], alpha) : _mm_unpacklo_epi16(rgb[2], alpha);
    _mm_stream_si128(out, _mm_unpacklo_epi32(rg, ba));
    _mm_stream_si128(out + 1, _mm_unpackhi_epi32(rg, ba));
}

// Eight pixels of 8-bit Cb Y' Cr Y' (16 bytes).
inline void FixedStep8(const FixedVectors& v, const unsigned char* src, char* dst)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // Unpacking x with itself doubles each byte into a word: 0x80 becomes 0x8080, and halved
    // 0x4040, which is 16448.
    const __m128i lo = _mm_srli_epi16(_mm_unpacklo_epi8(x, x), 1); // s x 257 >> 1
    const __m128i hi = _mm_srli_epi16(_mm_unpackhi_epi8(x, x), 1);
    const __m128i y = _mm_sub_epi16(OddLanes(lo, hi), v.luma);
    const __m128i c = _mm_sub_epi16(EvenLanes(lo, hi), v.chroma); // Cb0 Cr0 Cb1 Cr1 ...
    // Repeats each chroma sample for the two pixels of its group, Cb0 Cb0 Cb1 Cb1 and so on, so
    // that it lines up with the luma lanes.
    const __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    __m128i rgb[3];
    FixedRgb(v, y, cb, cr, rgb);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    StoreRgba(out, rgb, v.alpha, false);
    StoreRgba(out + 2, rgb, v.alpha, true);
}

// Four pixels of 16-bit big-endian Cb Y' Cr Y' (16 bytes).
inline void FixedStep16(const FixedVectors& v, const unsigned char* src, char* dst)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // Swaps the bytes of each word to little-endian order before halving; shifting first would
    // move bits across the wrong byte boundary.
    const __m128i s = _mm_srli_epi16(_mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)), 1);
    // Fills the upper half of both packs. Lanes 4-7 then compute on meaningless values, which is
    // harmless because only pixels 0-3 are stored below.
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_sub_epi16(OddLanes(s, zero), v.luma);    // Y0 Y1 Y2 Y3 in lanes 0-3
    const __m128i c = _mm_sub_epi16(EvenLanes(s, zero), v.chroma); // Cb0 Cr0 Cb1 Cr1
    const __m128i cb = _mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i cr = _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1));
    __m128i rgb[3];
    FixedRgb(v, y, cb, cr, rgb);
    StoreRgba(reinterpret_cast<__m128i*>(dst), rgb, v.alpha, false);
}

// Common body of the SSE2 and plain converters; vector selects the inner step, while checks,
// coefficients and row tails are shared. line is the caller's, so a log entry points to the entry
// function used.
bool ImportYuvFixed(const FixedLayout& l, int line, bool vector, char* image, const char* stored, int pitch,
                    int width, int height, bool bottomUp, int matrix, int range)
{
    const std::int64_t minPitch = static_cast<std::int64_t>(l.pairBytes) * (width / 2);
    // An even width also makes each packed image row, 8 x width bytes, a multiple of 16, so
    // aligning image aligns every row for the streaming stores. A negative pitch fails here too,
    // being below minPitch.
    if (!image || !stored || width <= 0 || height <= 0 || width % 2 || pitch < minPitch ||
        (vector && !Aligned16(image))) {
        Fail(kSource, line, l.member, "invalid parameters");
        return false;
    }
    const char* error = nullptr;
    const FixedCoeffs* k = Coefficients(matrix, range, &error);
    if (!k) {
        Fail(kSource, line, l.member, error);
        return false;
    }
    // Full-range luma starts at 0, so nothing is subtracted; the chroma offset applies to both
    // ranges.
    const std::int16_t lumaOffset = range == 2 ? l.lumaOffset : 0;
    FixedVectors v;
    v.kY = _mm_set1_epi16(k->kY);
    v.kCbR = _mm_set1_epi16(k->kCb[0]);
    v.kCbG = _mm_set1_epi16(k->kCb[1]);
    v.kCbB = _mm_set1_epi16(k->kCb[2]);
    v.kCrR = _mm_set1_epi16(k->kCr[0]);
    v.kCrG = _mm_set1_epi16(k->kCr[1]);
    v.kCrB = _mm_set1_epi16(k->kCr[2]);
    v.chroma = _mm_set1_epi16(l.chromaOffset);
    v.luma = _mm_set1_epi16(lumaOffset);
    v.alpha = _mm_set1_epi16(-1);
    // Whole steps only: a width of 1926 gives 1920 in steps of 8, and the last 6 pixels go to the
    // tail.
    const int done = width - width % l.stepPixels;
    // Comes to 16 for both layouts (4 x 8 / 2 and 8 x 4 / 2), the size of one load, so the vector
    // loop stays inside the row.
    const std::int64_t stepBytes = static_cast<std::int64_t>(l.pairBytes) * l.stepPixels / 2;
    bool ok = true;
    for (int row = 0; row < height && ok; ++row) {
        const auto* src = reinterpret_cast<const unsigned char*>(stored) + StoredRow(row, height, bottomUp) * pitch;
        char* dst = image + 8LL * width * row;
        if (vector) {
            for (int x = 0; x < done; x += l.stepPixels, src += stepBytes, dst += 8 * l.stepPixels) {
                // Only a hint: prefetching beyond the last row does not fault.
                _mm_prefetch(reinterpret_cast<const char*>(src + stepBytes), _MM_HINT_NTA);
                if (l.eightBit)
                    FixedStep8(v, src, dst);
                else
                    FixedStep16(v, src, dst);
            }
        } else {
            // Advances src and dst by hand afterwards, as FixedPlain works on its own copies and
            // the tail below needs the position after done pixels.
            FixedPlain(l, *k, lumaOffset, src, dst, done);
            src += stepBytes * (done / l.stepPixels);
            dst += 8LL * done;
        }
        // On failure the rows converted so far stay in the image. The loop ends through ok instead
        // of returning, so the fence below still runs.
        if (done < width && !l.tail(dst, reinterpret_cast<const char*>(src), width - done, matrix, range)) {
            Fail(kSource, line, l.member, l.tailFailed);
            ok = false;
        }
    }
    // Non-temporal stores are weakly ordered; without the fence another thread told that the image
    // is ready could still read old bytes.
    if (vector)
        _mm_sfence();
    return ok;
}

} // namespace

namespace OmekPixelConvert {

bool Sse2ImportBgr8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp)
{
    // The product 3LL * width is formed in 64 bits, so a huge width cannot wrap and slip under the
    // pitch.
    if (!image || !stored || width <= 0 || height <= 0 || width % 2 || pitch < 3LL * width || !Aligned16(image)) {
        Fail(kSource, __LINE__, "OmekIo::Sse2ImportBgr8", "invalid parameters");
        return false;
    }
    for (int row = 0; row < height; ++row)
        ImportBgr8Row(reinterpret_cast<const unsigned char*>(stored) + StoredRow(row, height, bottomUp) * pitch,
                      image + 8LL * width * row, width);
    // One fence after all rows is enough to order the streamed pixels before whatever the caller
    // stores next.
    _mm_sfence();
    return true;
}

bool Sse2ImportYuv8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                    int range)
{
    return ImportYuvFixed(kYuv8, __LINE__, true, image, stored, pitch, width, height, bottomUp, matrix, range);
}

bool Sse2ImportYuv16Be(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                       int range)
{
    return ImportYuvFixed(kYuv16Be, __LINE__, true, image, stored, pitch, width, height, bottomUp, matrix, range);
}

bool PlainImportYuv8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                     int range)
{
    // Passes the same layout as the SSE2 twin, so failures are logged under that member name and
    // only the line differs.
    return ImportYuvFixed(kYuv8, __LINE__, false, image, stored, pitch, width, height, bottomUp, matrix, range);
}

bool PlainImportYuv16Be(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                        int range)
{
    return ImportYuvFixed(kYuv16Be, __LINE__, false, image, stored, pitch, width, height, bottomUp, matrix, range);
}

bool Sse2ExportBgra8(char* stored, int storedPitch, const char* image, int width, int height, bool bottomUp,
                     int imagePitch)
{
    // Here the stored side takes the streaming stores, so its start and its pitch must both be
    // multiples of 16 to keep every row aligned. The image is read with unaligned loads and may
    // start anywhere.
    if (!stored || !image || width <= 0 || height <= 0 || storedPitch < 4LL * width || storedPitch % 16 ||
        imagePitch < 8LL * width || !Aligned16(stored)) {
        Fail(kSource, __LINE__, "OmekIo::Sse2ExportBgra8", "invalid parameters");
        return false;
    }
    const int done = width - width % 4;
    const int tail = width - done;
    for (int row = 0; row < height; ++row) {
        const char* src = image + static_cast<std::int64_t>(imagePitch) * row;
        char* dst = stored + StoredRow(row, height, bottomUp) * storedPitch;
        for (int x = 0; x < done; x += 4, src += 32, dst += 16) {
            _mm_prefetch(src + 32, _MM_HINT_NTA);
            // B, G, R, A of four pixels: reorder the components, keep their
            // high bytes.
            __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            // The shuffle swaps R and B. Shifting right by 8 leaves each component at 255 or less,
            // so the saturating pack below is exact; unshifted, it would turn values from 0x8000
            // up into 0 and clip others to 255.
            lo = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(3, 0, 1, 2)),
                                                    _MM_SHUFFLE(3, 0, 1, 2)),
                                8);
            hi = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(3, 0, 1, 2)),
                                                    _MM_SHUFFLE(3, 0, 1, 2)),
                                8);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
        }
        // Converts the last 1-3 pixels as a frame one row high. bottomUp is false because dst
        // already lies in the right stored row.
        if (tail && !ExportBgra8(dst, nullptr, 4 * tail, 4 * tail, src, 8 * tail, tail, 1, false, 8 * tail))
            return false; // not reached: the one-row frame is valid
    }
    _mm_sfence();
    return true;
}

bool Sse2FillZero(void* buffer, int length)
{
    // Tested before the pointer, so a null buffer with length 0 succeeds without a log entry.
    if (length == 0)
        return true;
    if (!buffer || length < 0) {
        Fail(kSource, __LINE__, "OmekIo::Sse2FillZero", "!pOut");
        return false;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    const int misaligned = static_cast<int>(reinterpret_cast<std::uintptr_t>(p) % 16);
    if (misaligned) {
        // Short blocks are not worth aligning. The bound also guarantees that the head of 16 -
        // misaligned bytes fits within length.
        if (length <= misaligned + 128) {
            std::memset(p, 0, static_cast<std::size_t>(length));
            return true;
        }
        std::memset(p, 0, static_cast<std::size_t>(16 - misaligned));
        // Pointer and length move together. With misaligned 4 and length 300, the head takes 12
        // bytes, the loop two blocks of 128, and the last memset 32.
        p += 16 - misaligned;
        length -= 16 - misaligned;
    }
    const __m128i zero = _mm_setzero_si128();
    for (; length >= 128; length -= 128, p += 128) {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        for (int i = 0; i < 8; ++i)
            _mm_stream_si128(q + i, zero);
    }
    _mm_sfence();
    // Clears the remaining 0-127 bytes, or the whole block when it was aligned but shorter than
    // 128.
    std::memset(p, 0, static_cast<std::size_t>(length));
    return true;
}

} // namespace OmekPixelConvert
