/*
 * Turns coded MPEG video bytes and stream settings into plain facts for the rest of the SDK layer,
 * and carries error text out. Picture scanning rests on the start code search: ScanPicture steps
 * from one prefix to the next, and the search picks a vector or a memchr path by processor, both
 * giving the same positions. Frame rates come out as reduced fractions, from the code table or by
 * matching a floating-point rate. The functions keep no state between calls apart from the cached
 * processor check.
 */
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

#include "platform/mxflib/Mpeg2Picture.h"
#include "platform/qemlog/OmekLog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mpegsdk {

// Text beyond 1023 characters is cut by vsnprintf. A null getRc, or one that yields no err_printf,
// sends the text to the log.
void Report(mpeg_get_rc_t getRc, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    auto printer = getRc ? reinterpret_cast<mpeg_err_printf_t>(getRc("err_printf")) : nullptr;
    // The finished text goes through "%s", since a percent sign in it would otherwise be read as a
    // conversion.
    if (printer)
        printer("%s", text);
    else
        GlobalOmekLog.Logf(OmekLogTrace, 0, "mpegsdk: %s", text);
}

namespace {

// The 0x01 bytes are found with memchr (a start code's third byte); each
// is a start code when the two bytes before it are zero.
std::size_t NextStartCodeByOnes(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    // A start code at p needs p + 3 < size: its 0x01 lies at most at size - 2.
    const std::size_t lastOne = size - 2;
    for (std::size_t q = from + 2; q <= lastOne;) {
        const void* hit = std::memchr(data + q, 1, lastOne - q + 1);
        if (!hit)
            return size;
        q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (data[q - 1] == 0 && data[q - 2] == 0)
            return q - 2;
        // Steps past a 0x01 that ends no prefix; without this memchr would find it again forever.
        ++q;
    }
    return size;
}

#if defined(__x86_64__)
// 32 positions a step: the positions whose byte and the next are zero and
// whose byte after those is 0x01, all three compared as vectors, so that
// runs of zero bytes (the stuffing that pads constant-size frames) cost no
// more than coded data.
__attribute__((target("avx2"))) std::size_t NextStartCodeAvx2(const std::uint8_t* data, std::size_t size,
                                                               std::size_t from)
{
    const std::size_t last = size - 4;  // the last position a start code can have
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    std::size_t p = from;
    // The load at p + 2 reads up to data[p + 33], hence the bound of 34 bytes.
    for (; p + 34 <= size; p += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 2));
        const __m256i hits = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)),
                                              _mm256_cmpeq_epi8(c, one));
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
        if (mask) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            // The lowest set bit is the earliest hit. With size equal to p + 34, a hit at p + 31
            // has no code byte behind it and counts as none.
            return q > last ? size : q;
        }
    }
    for (; p <= last; ++p)
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1)
            return p;
    return size;
}
#endif

} // namespace

std::size_t NextStartCode(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    // The size test comes first because size - 4 would wrap for shorter data.
    if (size < 4 || from > size - 4)
        return size;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return NextStartCodeAvx2(data, size, from);
#endif
    return NextStartCodeByOnes(data, size, from);
}

PictureFacts ScanPicture(const std::uint8_t* data, std::size_t size)
{
    PictureFacts facts;
    // Stays at size when no slice is met, which callers test as firstSlice < size.
    facts.firstSlice = size;
    for (std::size_t pos = NextStartCode(data, size, 0); pos < size; pos = NextStartCode(data, size, pos + 4)) {
        const std::uint8_t code = data[pos + 3];
        if (code >= 0x01 && code <= 0xAF) {
            facts.firstSlice = pos;
            break;
        }
        if (code == 0xB3) {
            facts.sequenceHeader = true;
        } else if (code == 0xB8) {
            facts.gopHeader = true;
        } else if (code == 0x00) {
            mxflib::Mpeg2Picture header;
            // An unreadable picture header leaves the facts untouched and the scan goes on behind
            // it.
            if (!mxflib::ReadMpeg2Picture(data + pos, size - pos, &header))
                continue;
            facts.picture = true;
            facts.temporalReference = header.temporalReference;
            facts.pictureType = header.codingType;
            // Without the extension the defaults stay: structure 3 and a progressive frame.
            if (header.extension) {
                facts.pictureStructure = header.structure;
                facts.topFieldFirst = header.topFieldFirst;
                facts.repeatFirstField = header.repeatFirstField;
                facts.progressiveFrame = header.progressiveFrame;
            }
        }
    }
    return facts;
}

bool FrameRateOfCode(int code, int* numerator, int* denominator)
{
    static const int table[9][2] = {{0, 0},      {24000, 1001}, {24, 1}, {25, 1},      {30000, 1001},
                                    {30, 1},     {50, 1},       {60000, 1001}, {60, 1}};
    // On false the outputs are left unwritten.
    if (code < 1 || code > 8)
        return false;
    *numerator = table[code][0];
    *denominator = table[code][1];
    return true;
}

bool VideoFrameRate(int frameRateCode, double frameRate, bool mpeg1, int* numerator, int* denominator)
{
    if (frameRateCode != 0)
        return FrameRateOfCode(frameRateCode, numerator, denominator);
    // The negated comparison also turns away NaN.
    if (mpeg1 || !(frameRate > 0.0) || frameRate > 1000.0)
        return false;
    // The first code-and-extension fraction that is the rate.
    for (int code = 1; code <= 8; ++code) {
        int num = 0, den = 0;
        FrameRateOfCode(code, &num, &den);
        for (int n = 1; n <= 4; ++n) {
            for (int d = 1; d <= 32; ++d) {
                const double rate = static_cast<double>(num) * n / (static_cast<double>(den) * d);
                // The tolerance is relative, one millionth of the rate. For 15.0 the first match
                // is code 3 with n = 3, d = 5: 75/5, reduced to 15/1.
                if (std::fabs(rate - frameRate) <= frameRate * 1e-6) {
                    const int a = num * n, b = den * d, g = std::gcd(a, b);
                    *numerator = a / g;
                    *denominator = b / g;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace mpegsdk

extern "C" {

int mpegIsMpeg1Type(int type)
{
    return type == 0 || type == 1 || type == 13 || type == 15 || type == 17;
}

// Types 6, 7 and 44 to 49 belong to neither family, so a zero here does not imply MPEG-1.
int mpegIsMpeg2Type(int type)
{
    if (type < 2 || type > 50)
        return 0;
    if (type == 6 || type == 7 || type == 13 || type == 15 || type == 17)
        return 0;
    return type < 44 || type > 49;
}

}  // extern "C"
