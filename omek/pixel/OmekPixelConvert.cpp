// Pixel converters between stored 8-bit RGB and monochrome rows and the
// internal image (four native 16-bit components R, G, B, A per pixel, rows
// top-down without gaps).
//
// Every converter checks its arguments before it reads or writes a byte and
// logs "invalid parameters" when a size is too small. Stored row y holds
// image row y, or image row height - 1 - y when bottomUp is set. Bytes
// between the end of a stored line and the next row are neither read nor
// written. 8-bit values widen by a left shift of 8 (255 -> 65280) and narrow
// by taking the high byte.

#include "omek/pixel/OmekPixelConvert.h"

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekSse2Convert.h"
#include "qemcore/Processor.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the internal image is stored in native little-endian order");

namespace {

void LogInvalid(int line, const char* member)
{
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_CONVERT_SOURCE "%s - invalid parameters", member);
}

// One internal pixel from four 16-bit components.
inline std::uint64_t Pixel(std::uint64_t r, std::uint64_t g, std::uint64_t b, std::uint64_t a)
{
    return r | g << 16 | b << 32 | a << 48;
}

inline void StorePixel(char* dst, std::uint64_t pixel)
{
    std::memcpy(dst, &pixel, 8);
}

inline std::uint64_t LoadPixel(const char* src)
{
    std::uint64_t pixel;
    std::memcpy(&pixel, src, 8);
    return pixel;
}

// High bytes of the components of an internal pixel.
inline unsigned char R8(std::uint64_t p) { return static_cast<unsigned char>(p >> 8); }
inline unsigned char G8(std::uint64_t p) { return static_cast<unsigned char>(p >> 24); }
inline unsigned char B8(std::uint64_t p) { return static_cast<unsigned char>(p >> 40); }
inline unsigned char A8(std::uint64_t p) { return static_cast<unsigned char>(p >> 56); }

// The common checks of an import with a minimum pitch of bytesPerPixel x
// width.
bool ImportArgumentsValid(const char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          int bytesPerPixel)
{
    if (!out || !in || width <= 0 || height <= 0)
        return false;
    const std::int64_t minPitch = static_cast<std::int64_t>(bytesPerPixel) * width;
    return pitch >= minPitch && inSize >= static_cast<std::int64_t>(pitch) * height &&
           outSize >= static_cast<std::int64_t>(8) * width * height;
}

bool ExportArgumentsValid(const char* out, int outSize, int pitch, const char* in, int inSize, int width, int height,
                          int bytesPerPixel)
{
    if (!out || !in || width <= 0 || height <= 0)
        return false;
    const std::int64_t minPitch = static_cast<std::int64_t>(bytesPerPixel) * width;
    return pitch >= minPitch && outSize >= static_cast<std::int64_t>(pitch) * height &&
           inSize >= static_cast<std::int64_t>(8) * width * height;
}

// The stored row of image row y.
inline std::int64_t StoredRow(int y, int height, bool bottomUp)
{
    return bottomUp ? height - 1 - y : y;
}

// Runs an import: convert(storedRow, imageRow, width) for every row.
template <class RowConverter>
bool Import(int line, const char* member, char* out, int outSize, const char* in, int inSize, int pitch, int width,
            int height, bool bottomUp, int bytesPerPixel, RowConverter convert)
{
    if (!ImportArgumentsValid(out, outSize, in, inSize, pitch, width, height, bytesPerPixel)) {
        LogInvalid(line, member);
        return false;
    }
    const std::int64_t imagePitch = static_cast<std::int64_t>(8) * width;
    for (int y = 0; y < height; ++y)
        convert(in + StoredRow(y, height, bottomUp) * pitch, out + imagePitch * y, width);
    return true;
}

// Runs an export: convert(imageRow, storedRow, width) for every row.
template <class RowConverter>
bool Export(int line, const char* member, char* out, int* written, int outSize, int pitch, const char* in,
            int inSize, int width, int height, bool bottomUp, int bytesPerPixel, RowConverter convert)
{
    if (written)
        *written = 0;
    if (!ExportArgumentsValid(out, outSize, pitch, in, inSize, width, height, bytesPerPixel)) {
        LogInvalid(line, member);
        return false;
    }
    const std::int64_t imagePitch = static_cast<std::int64_t>(8) * width;
    for (int y = 0; y < height; ++y)
        convert(in + imagePitch * y, out + StoredRow(y, height, bottomUp) * pitch, width);
    if (written)
        *written = pitch * height;
    return true;
}

// ---------------------------------------------------------------------------
// Row converters. The plain loops are the reference; the SSE2 forms give the
// same bytes (tests compare them over odd widths and misaligned buffers).

// Three stored bytes into R, G, B in the order given by the template: BGR
// stores B first. The AVX2 row kernel gives the plain loop's bytes.
template <bool Bgr>
void RowFrom3(const char* src, char* dst, int width)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (!OmekPixelKernels::Import3x8Avx2(Bgr, s, dst, width))
        OmekPixelKernels::Import3x8Plain(Bgr, s, dst, width);
}

// Four stored bytes; Order names the byte that holds R, G, B and A.
template <int R, int G, int B, int A>
void RowFrom4(const char* src, char* dst, int width)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: interleave each byte with zero above it (a left
    // shift of 8), then reorder the 16-bit components.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4, s += 16, dst += 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i lo = _mm_unpacklo_epi8(zero, bytes);  // pixels 0, 1 as 16-bit
        __m128i hi = _mm_unpackhi_epi8(zero, bytes);  // pixels 2, 3
        constexpr int order = R | G << 2 | B << 4 | A << 6;
        lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, order), order);
        hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, order), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), hi);
    }
#endif
    for (; x < width; ++x, s += 4, dst += 8)
        StorePixel(dst, Pixel(std::uint64_t{ s[R] } << 8, std::uint64_t{ s[G] } << 8, std::uint64_t{ s[B] } << 8,
                              std::uint64_t{ s[A] } << 8));
}

void RowFromMono8(const char* src, char* dst, int width)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    for (int x = 0; x < width; ++x, dst += 8) {
        const std::uint64_t y = std::uint64_t{ s[x] } << 8;
        StorePixel(dst, Pixel(y, y, y, 0xFFFF));
    }
}

template <bool Bgr>
void RowTo3(const char* src, char* dst, int width)
{
    auto* d = reinterpret_cast<unsigned char*>(dst);
    if (!OmekPixelKernels::Export3x8Avx2(Bgr, src, d, width))
        OmekPixelKernels::Export3x8Plain(Bgr, src, d, width);
}

// Four stored bytes; byte i of the stored pixel takes component Order[i]
// (0 R, 1 G, 2 B, 3 A).
template <int C0, int C1, int C2, int C3>
void RowTo4(const char* src, char* dst, int width)
{
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4, src += 32, d += 16) {
        constexpr int order = C0 | C1 << 2 | C2 << 4 | C3 << 6;
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        lo = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, order), order), 8);
        hi = _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, order), order), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < width; ++x, src += 8, d += 4) {
        const std::uint64_t p = LoadPixel(src);
        const unsigned char c[4] = { R8(p), G8(p), B8(p), A8(p) };
        d[0] = c[C0];
        d[1] = c[C1];
        d[2] = c[C2];
        d[3] = c[C3];
    }
}

}  // namespace

namespace OmekPixelConvert {

// ---------------------------------------------------------------------------
// Imports

bool ImportBgr8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    // An aligned image of pixel pairs goes to the SSE2 routine (the same
    // bytes, written past the cache).
    if (QemCore::Sse2Available && reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && width % 2 == 0 &&
        ImportArgumentsValid(out, outSize, in, inSize, pitch, width, height, 3))
        return Sse2ImportBgr8(out, in, pitch, width, height, bottomUp);
    return Import(__LINE__, "OmekIo::ImportBgr8", out, outSize, in, inSize, pitch, width, height, bottomUp, 3,
                  RowFrom3<true>);
}

bool ImportRgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    return Import(__LINE__, "OmekIo::ImportRgb8", out, outSize, in, inSize, pitch, width, height, bottomUp, 3,
                  RowFrom3<false>);
}

bool ImportBgra8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return Import(__LINE__, "OmekIo::ImportBgra8", out, outSize, in, inSize, pitch, width, height, bottomUp, 4,
                  RowFrom4<2, 1, 0, 3>);
}

bool ImportRgba8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return Import(__LINE__, "OmekIo::ImportRgba8", out, outSize, in, inSize, pitch, width, height, bottomUp, 4,
                  RowFrom4<0, 1, 2, 3>);
}

bool ImportArgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return Import(__LINE__, "OmekIo::ImportArgb8", out, outSize, in, inSize, pitch, width, height, bottomUp, 4,
                  RowFrom4<1, 2, 3, 0>);
}

bool ImportMono8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return Import(__LINE__, "OmekIo::ImportMono8", out, outSize, in, inSize, pitch, width, height, bottomUp, 1,
                  RowFromMono8);
}

// ---------------------------------------------------------------------------
// Exports

bool ExportBgr8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp)
{
    return Export(__LINE__, "OmekIo::ExportBgr8", out, written, outSize, pitch, in, inSize, width, height, bottomUp, 3,
                  RowTo3<true>);
}

bool ExportRgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp)
{
    return Export(__LINE__, "OmekIo::ExportRgb8", out, written, outSize, pitch, in, inSize, width, height, bottomUp, 3,
                  RowTo3<false>);
}

bool ExportRgba8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return Export(__LINE__, "OmekIo::ExportRgba8", out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                  4, RowTo4<0, 1, 2, 3>);
}

bool ExportArgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return Export(__LINE__, "OmekIo::ExportArgb8", out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                  4, RowTo4<3, 0, 1, 2>);
}

bool ExportBgra8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int inPitch)
{
    if (written)
        *written = 0;
    const bool valid = ExportArgumentsValid(out, outSize, pitch, in, inSize, width, height, 4) && inPitch % 2 == 0 &&
                       inPitch >= static_cast<std::int64_t>(8) * width &&
                       inSize >= static_cast<std::int64_t>(inPitch) * height;
    if (!valid) {
        LogInvalid(__LINE__, "OmekIo::ExportBgra8");
        return false;
    }
    if (QemCore::Sse2Available && reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && pitch % 16 == 0) {
        if (!Sse2ExportBgra8(out, pitch, in, width, height, bottomUp, inPitch))
            return false;
        if (written)
            *written = pitch * height;
        return true;
    }
    for (int y = 0; y < height; ++y)
        RowTo4<2, 1, 0, 3>(in + static_cast<std::int64_t>(inPitch) * y,
                           out + StoredRow(y, height, bottomUp) * pitch, width);
    if (written)
        *written = pitch * height;
    return true;
}

bool ExportMono8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int matrix, int range)
{
    if (written)
        *written = 0;
    if (!ExportArgumentsValid(out, outSize, pitch, in, inSize, width, height, 1)) {
        LogInvalid(__LINE__, "OmekIo::ExportMono8");
        return false;
    }
    const QemCore::Csc::Coeffs* coeffs = QemCore::Csc::GetCoeffs(matrix, range, 1);
    if (!coeffs) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CONVERT_SOURCE "OmekIo::ExportMono8 - GetCscCoeffs() failed");
        return false;
    }
    const double kR = coeffs->matrix[0][0], kG = coeffs->matrix[0][1], kB = coeffs->matrix[0][2];
    const double offset = coeffs->lumaOffset16;
    Export(__LINE__, "OmekIo::ExportMono8", out, written, outSize, pitch, in, inSize, width, height, bottomUp, 1,
           [&](const char* src, char* dst, int n) {
               unsigned char* d = reinterpret_cast<unsigned char*>(dst);
               for (int x = 0; x < n; ++x, src += 8) {
                   const std::uint64_t p = LoadPixel(src);
                   const double luma = static_cast<double>(p & 0xFFFF) * kR +
                                       static_cast<double>(p >> 16 & 0xFFFF) * kG +
                                       static_cast<double>(p >> 32 & 0xFFFF) * kB + offset;
                   d[x] = luma <= 0 ? 0 : luma >= 65280 ? 255 : static_cast<unsigned char>(luma / 256 + 0.5);
               }
           });
    return true;
}

}  // namespace OmekPixelConvert
