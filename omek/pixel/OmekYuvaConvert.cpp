// Y'CbCr 4:2:2:4 and Cineon RGBA converters, and the 16-bit big-endian
// 4:2:2 import and unfiltered export with standard and range arguments.
// Values are computed in double precision and stored as 16 bits: <= 0 gives
// 0, >= 65535 gives 65535, else the integer part of value + 0.5.

#include "omek/pixel/OmekYuvaConvert.h"

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekYuvConvert.h"

#include <cstdint>

using namespace OmekPixelFrame;
using OmekPixelKernels::RgbToYuv16;
using QemCore::Csc::Coeffs;

namespace {

const char* const kSource = OMEK_CSC_SOURCE;

// ---------------------------------------------------------------------------
// The unfiltered 16-bit export: six-digit coefficients, each value summed in
// the order written (0 R, 1 G, 2 B).

struct Unfiltered {
    // Two codes that select the same entry: 125 or 601 picks the first one. 240 stands twice
    // because both slots are compared with the caller's standard.
    int standard[2];
    // ExportYuv16Be takes limited for range 2 and full for range 1.
    RgbToYuv16 limited, full;
};

// Each record holds three coefficient rows (Y', Cb, Cr), the component each coefficient belongs
// to, and the three offsets. Coefficients stand in summing order, not in R, G, B order: {0.439216,
// -0.290993, -0.148223} with {2, 1, 0} means 0.439216 B - 0.290993 G - 0.148223 R. Change a row
// and its index triple together. The chroma rows sum to zero within 0.000001, so grey lands on
// 32768. Limited 601 white gives 0.858823 x 65535 + 4096, stored as 60379.
const Unfiltered kUnfiltered[] = {
    {{125, 601},
     {{{0.256788, 0.504129, 0.097906}, {0.439216, -0.290993, -0.148223}, {0.439216, -0.367788, -0.071427}},
      {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
      {4096, 32768, 32768}},
     {{{0.299, 0.587, 0.114}, {0.511416, -0.172588, -0.338827}, {0.511416, -0.428247, -0.083169}},
      {{0, 1, 2}, {2, 0, 1}, {0, 1, 2}},
      {0, 32768, 32768}}},
    {{240, 240},
     {{{0.182071, 0.602035, 0.074718}, {0.439216, -0.337229, -0.101987}, {0.439216, -0.390724, -0.048492}},
      {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
      {4096, 32768, 32768}},
     {{{0.212, 0.701, 0.087}, {0.511416, -0.392664, -0.118751}, {0.511416, -0.454952, -0.056463}},
      {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
      {0, 32768, 32768}}},
    {{274, 709},
     {{{0.182586, 0.614231, 0.062007}, {0.439216, -0.338572, -0.100644}, {0.439216, -0.398942, -0.040274}},
      {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
      {4096, 32768, 32768}},
     {{{0.2126, 0.7152, 0.0722}, {0.511416, -0.117188, -0.394228}, {0.511416, -0.464522, -0.046894}},
      {{0, 1, 2}, {2, 0, 1}, {0, 1, 2}},
      {0, 32768, 32768}}},
};

const char* const kGetCoeffsFailed = "QemCore::Csc::GetCoeffs() failed";

// ---------------------------------------------------------------------------
// 4:2:2:4 layouts: per pair Cb, Y'0, A0, Cr, Y'1, A1 as 8-bit or 16-bit
// samples, or the Cineon pair of big-endian words.

enum class Yuva { Bytes, Le16, Be16, Cineon10 };

// The six samples of a pair in the order Cb, Y'0, A0, Cr, Y'1, A1; 10-bit
// samples widened to 16 bits.
inline void YuvaSamples(Yuva layout, const unsigned char* p, std::int32_t s[6])
{
    // Bytes keep their 0 to 255 scale here, and ImportYuva multiplies by 256 after taking off the
    // offsets. The other layouts leave on the 16-bit scale.
    switch (layout) {
    case Yuva::Bytes:
        for (int i = 0; i < 6; ++i)
            s[i] = p[i];
        break;
    case Yuva::Le16:
        for (int i = 0; i < 6; ++i)
            s[i] = static_cast<std::int32_t>(Le16(p + 2 * i));
        break;
    case Yuva::Be16:
        for (int i = 0; i < 6; ++i)
            s[i] = static_cast<std::int32_t>(Be16(p + 2 * i));
        break;
    case Yuva::Cineon10:
        // Word 0 fills s[0] to s[2] and word 1 fills s[3] to s[5], which gives the same sample
        // order as the other layouts. The two lowest bits of each word are ignored. The shift by 6
        // puts code 64 at 4096 and code 1023 at 65472, so the 16-bit offsets apply to these
        // samples too.
        for (int w = 0; w < 2; ++w) {
            const std::uint32_t word = Be32(p + 4 * w);
            s[3 * w] = static_cast<std::int32_t>((word >> 22 & 0x3FF) << 6);
            s[3 * w + 1] = static_cast<std::int32_t>((word >> 12 & 0x3FF) << 6);
            s[3 * w + 2] = static_cast<std::int32_t>((word >> 2 & 0x3FF) << 6);
        }
        break;
    }
}

// Bytes per pair of pixels: six samples of one byte, two 32-bit words, or six samples of two
// bytes. The pitch checks and the pointer steps both rely on it, so it must agree with what
// YuvaSamples reads and ExportYuva writes.
inline int PairBytes(Yuva layout)
{
    return layout == Yuva::Bytes ? 6 : layout == Yuva::Cineon10 ? 8 : 12;
}

// Expects y, u and v with their offsets already removed and on the 16-bit scale. Alpha bypasses
// the matrix and is only rounded and clamped.
inline void StoreYuvaPixel(char* out, const Coeffs& c, double y, double u, double v, double alpha)
{
    const double(&m)[3][3] = c.matrix;
    StorePixel(out, To16(m[0][0] * y + m[0][1] * u + m[0][2] * v), To16(m[1][0] * y + m[1][1] * u + m[1][2] * v),
               To16(m[2][0] * y + m[2][1] * u + m[2][2] * v), To16(alpha));
}

// Shared worker of the 4:2:2:4 importers. member, line and formatLine come from the public
// wrapper, so a log entry names the call that failed and not this helper. All checks come before
// the first pixel is stored, so a refused call leaves out as it was.
bool ImportYuva(const char* member, int line, const char* formatLine, Yuva layout, char* out, int outSize,
                const char* in, int inSize, int inPitch, int width, int height, bool bottomUp, int standard, int range)
{
    // The loop below works on width / 2 pairs, so an odd width would leave the last column
    // unwritten.
    if (OddWidth(kSource, line, member, formatLine, width, height))
        return false;
    // Smallest row in bytes, computed in 64 bits before the halving. A width of 1920 needs 5760
    // bytes for the byte layout, 7680 for Cineon and 11520 for 16-bit samples.
    const std::int64_t minPitch = static_cast<std::int64_t>(PairBytes(layout)) * width / 2;
    if (!ImportValid(out, outSize, in, inSize, inPitch, width, height, minPitch)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // The last argument is 0 on import and 1 on export. Here the matrix takes Y'CbCr to RGB, in
    // the exports RGB to Y'CbCr, so the two values must not be swapped.
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        Fail(kSource, line, member, kGetCoeffsFailed);
        return false;
    }
    // Offsets are subtracted on the sample's own scale, and only then is the difference brought to
    // 16 bits by unit. A chroma byte of 128 becomes 0 and one of 192 becomes (192 - 128) x 256 =
    // 16384. Cineon counts as 16-bit because its samples were already widened.
    const bool eightBit = layout == Yuva::Bytes;
    const int black = eightBit ? c->lumaOffset8 : c->lumaOffset16;
    const int alphaBlack = eightBit ? c->alphaOffset8 : c->alphaOffset16;
    const int unit = eightBit ? 256 : 1, mid = eightBit ? 128 : 32768;
    for (int y = 0; y < height; ++y) {
        // Only the stored side follows bottomUp and the pitch, and restarting src for each row
        // skips any padding. The RGBA frame is packed top to bottom at 8 bytes per pixel.
        const unsigned char* src =
            reinterpret_cast<const unsigned char*>(in) + StoredRow(y, height, bottomUp) * inPitch;
        char* dst = out + 8LL * width * y;
        // One step reads a whole stored pair and writes two RGBA pixels, 16 bytes.
        for (int j = 0; j < width / 2; ++j, src += PairBytes(layout), dst += 16) {
            std::int32_t s[6];
            YuvaSamples(layout, src, s);
            const double u = (s[0] - mid) * unit, v = (s[3] - mid) * unit;
            // Alpha loses its own offset and is stretched by alphaScale, in the same way for both
            // pixels.
            StoreYuvaPixel(dst, *c, (s[1] - black) * unit, u, v, (s[2] - alphaBlack) * unit * c->alphaScale);
            StoreYuvaPixel(dst + 8, *c, (s[4] - black) * unit, u, v, (s[5] - alphaBlack) * unit * c->alphaScale);
        }
    }
    return true;
}

// Shared worker of the 16-bit and Cineon 4:2:2:4 exporters, the counterpart of ImportYuva. It must
// not be called with Yuva::Bytes, since the layout switch would pack such a pair as Cineon words.
bool ExportYuva(const char* member, int line, const char* formatLine, Yuva layout, char* out, int* written, int outSize,
                int outPitch, const char* in, int inSize, int width, int height, bool bottomUp, int standard, int range)
{
    // Cleared before any check, so each failure reports 0 bytes. The pointer may be null.
    if (written)
        *written = 0;
    const std::int64_t minPitch = static_cast<std::int64_t>(PairBytes(layout)) * width / 2;
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, minPitch)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    if (OddWidth(kSource, line, member, formatLine, width, height))
        return false;
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 1);
    if (!c) {
        Fail(kSource, line, member, kGetCoeffsFailed);
        return false;
    }
    const double(&m)[3][3] = c->matrix;
    for (int y = 0; y < height; ++y) {
        const char* src = in + 8LL * width * y;
        // The stored row is chosen as on import, so exporting and importing with the same bottomUp
        // keeps the picture upright. Bytes between the end of the pairs and outPitch are not
        // written.
        unsigned char* dst = reinterpret_cast<unsigned char*>(out) + StoredRow(y, height, bottomUp) * outPitch;
        for (int j = 0; j < width / 2; ++j, src += 16, dst += PairBytes(layout)) {
            // Both pixels are unpacked first because the samples of a pair interleave values from
            // the two. Alpha is component 3 and is fetched separately below.
            double rgb[2][3];
            for (int p = 0; p < 2; ++p)
                for (int k = 0; k < 3; ++k)
                    rgb[p][k] = Component(src + 8 * p, k);
            // Weighted R, G, B sum of pixel p for one matrix row: 0 for luma, 1 for Cb, 2 for Cr.
            // The offset is added by the caller.
            auto dot = [&](int row, int p) {
                return m[row][0] * rgb[p][0] + m[row][1] * rgb[p][1] + m[row][2] * rgb[p][2];
            };
            // Order Cb, Y'0, A0, Cr, Y'1, A1, which must match YuvaSamples. Chroma is taken from
            // pixel 0 without filtering, while luma and alpha come from each pixel. 32768 centres
            // the chroma, so a grey pixel gives that value for both Cb and Cr.
            const std::uint32_t s[6] = {
                To16(32768 + dot(1, 0)),
                To16(c->lumaOffset16 + dot(0, 0)),
                To16(c->alphaOffset16 + Component(src, 3) * c->alphaScale),
                To16(32768 + dot(2, 0)),
                To16(c->lumaOffset16 + dot(0, 1)),
                To16(c->alphaOffset16 + Component(src + 8, 3) * c->alphaScale),
            };
            switch (layout) {
            case Yuva::Le16:
                for (int i = 0; i < 6; ++i)
                    PutLe16(dst + 2 * i, s[i]);
                break;
            case Yuva::Be16:
                for (int i = 0; i < 6; ++i)
                    PutBe16(dst + 2 * i, s[i]);
                break;
            default: // Cineon10; the 8-bit form goes through the filtering worker
                // The 10-bit codes drop the low six bits without rounding: 65535 becomes 1023, and
                // 4159 becomes 64, which imports again as 4096. The two lowest bits of each word
                // stay 0.
                PutBe32(dst, (s[0] >> 6) << 22 | (s[1] >> 6) << 12 | (s[2] >> 6) << 2);
                PutBe32(dst + 4, (s[3] >> 6) << 22 | (s[4] >> 6) << 12 | (s[5] >> 6) << 2);
                break;
            }
        }
    }
    // Counts whole rows including padding, unlike ExportYuv16Be, which counts its packed rows.
    if (written)
        *written = outPitch * height;
    return true;
}

const char* const kYuva8Line = "YUVA4224 8 bit image is %d * %d??";
const char* const kYuva16Line = "YUVA4224 16 bit image is %d * %d??";

} // namespace

bool OmekCsc::ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range)
{
    return OmekPixelConvert::ImportYuv16BeLogged(kSource, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                                                 standard, range);
}

bool OmekCsc::ExportYuv16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range)
{
    const char* member = "OmekIo::ExportYuv16Be";
    if (written)
        *written = 0;
    if (OddWidth(kSource, __LINE__, member, "YUV422 16 bit image is %d * %d??", width, height))
        return false;
    // The rows are written strictly top to bottom, so a mirrored frame is refused and not silently
    // stored upright.
    if (bottomUp) {
        Fail(kSource, __LINE__, member, "unsupported vertical mirroring");
        return false;
    }
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, 4LL * width)) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    if (range != 1 && range != 2) {
        Fail(kSource, __LINE__, member, "unsupported range");
        return false;
    }
    // The codes of the three entries do not overlap, so at most one matches and the missing break
    // changes nothing. An unknown standard leaves k null and is refused before any row is written.
    // A new entry must not reuse a code, or the later one would win.
    const RgbToYuv16* k = nullptr;
    for (const Unfiltered& u : kUnfiltered)
        if (standard == u.standard[0] || standard == u.standard[1])
            k = range == 2 ? &u.limited : &u.full;
    if (!k) {
        Fail(kSource, __LINE__, member, "unsupported mMatrix");
        return false;
    }
    // The rows one after another at 4 x width bytes.
    const std::int64_t rowBytes = 4LL * width;
    // Pixels covered by the AVX2 kernel, which leaves the last width % 8 of a row to the plain
    // one. For width 1922 that is 1920, and the plain kernel gets 2 pixels.
    const int done = width - width % 8;
    for (int y = 0; y < height; ++y) {
        const char* src = in + 8LL * width * y;
        unsigned char* dst = reinterpret_cast<unsigned char*>(out) + rowBytes * y;
        // A false result means the vector kernel did not do the row, so the plain kernel converts
        // all of it. After a true result the tail starts 8 bytes per pixel into the source and 4
        // into the destination. Both kernels take the same coefficients, so the seam depends on
        // them rounding alike.
        if (OmekPixelKernels::ExportYuv16BeAvx2(src, dst, width, *k))
            OmekPixelKernels::ExportYuv16BePlain(src + 8 * done, dst + 4 * done, width - done, *k);
        else
            OmekPixelKernels::ExportYuv16BePlain(src, dst, width, *k);
    }
    if (written)
        *written = static_cast<int>(rowBytes * height);
    return true;
}

bool OmekCsc::ImportYuva8(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                          bool bottomUp, int standard, int range)
{
    return ImportYuva("OmekIo::ImportYuva8", __LINE__, kYuva8Line, Yuva::Bytes, out, outSize, in, inSize, inPitch,
                      width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportYuva16(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                           bool bottomUp, int standard, int range)
{
    return ImportYuva("OmekIo::ImportYuva16", __LINE__, kYuva16Line, Yuva::Le16, out, outSize, in, inSize, inPitch,
                      width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportYuva16Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range)
{
    return ImportYuva("OmekIo::ImportYuva16", __LINE__, kYuva16Line, Yuva::Be16, out, outSize, in, inSize, inPitch,
                      width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportCineonYuva10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return ImportYuva("OmekIo::ImportCineonYuva10Swap", __LINE__, "CINEON YUVA4224 10 bit image is %d * %d??",
                      Yuva::Cineon10, out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekCsc::ExportYuva16(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                           int height, bool bottomUp, int standard, int range)
{
    return ExportYuva("OmekIo::ExportYuva16", __LINE__, kYuva16Line, Yuva::Le16, out, written, outSize, outPitch, in,
                      inSize, width, height, bottomUp, standard, range);
}

bool OmekCsc::ExportYuva16Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuva("OmekIo::ExportYuva16Swap", __LINE__, kYuva16Line, Yuva::Be16, out, written, outSize, outPitch,
                      in, inSize, width, height, bottomUp, standard, range);
}

bool OmekCsc::ExportCineonYuva10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuva("OmekIo::ExportCineonYuva10Swap", __LINE__, "YUVA4224 10 bit image is %d * %d??", Yuva::Cineon10,
                      out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

// The one 4:2:2:4 export that does not use ExportYuva: the conversion is left to QemCore's
// filtering exporter. This function adds the argument checks and the log lines under its own name.
bool OmekCsc::ExportYuva8(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                          int height, bool bottomUp, int standard, int range)
{
    const char* member = "OmekIo::ExportYuva8";
    if (written)
        *written = 0;
    // Three bytes per pixel, that is six per pair, as PairBytes gives for the byte layout.
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, 3LL * width)) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    if (OddWidth(kSource, __LINE__, member, kYuva8Line, width, height))
        return false;
    // The record itself is not used here. Looking it up first lets an unsupported standard or
    // range be logged apart from a failure of the conversion.
    if (!QemCore::Csc::GetCoeffs(standard, range, 1)) {
        Fail(kSource, __LINE__, member, kGetCoeffsFailed);
        return false;
    }
    if (!QemCore::Csc::ExportYuvFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range, true, false, true)) {
        Fail(kSource, __LINE__, member, "QemCore::Csc::ExportYuvFilter() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cineon RGBA: the samples R, G, B, A of each pixel in turn, three per
// big-endian word in bits 31-22, 21-12, 11-2.

namespace {

const int kCineonShift[3] = {22, 12, 2};

// Rounds up so that a partly filled last word is counted. Width 1 has 4 samples and takes 2 words,
// width 3 has 12 and takes exactly 4, and width 1920 takes 2560 words or 10240 bytes.
inline std::int64_t RgbaWords(int width)
{
    return (4LL * width + 2) / 3;
}

} // namespace

bool OmekCsc::ImportCineonRgba10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp)
{
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportCineonRgba10Swap", out, outSize, in, inSize, inPitch, width,
                       height, bottomUp, 4 * RgbaWords(width), [&](const unsigned char* src, char* dst) {
                           std::uint32_t c[4];
                           // Runs over samples, not pixels, because pixels straddle words. Pixel 1
                           // is samples 4 to 7: R and G are the last two fields of word 1, B and A
                           // the first two of word 2.
                           for (std::int64_t s = 0; s < 4LL * width; ++s) {
                               const std::uint32_t word = Be32(src + 4 * (s / 3));
                               c[s % 4] = (word >> kCineonShift[s % 3] & 0x3FF) << 6;
                               // c is complete only once the alpha sample has arrived, so the
                               // pixel is stored then.
                               if (s % 4 == 3)
                                   StorePixel(dst + 8 * (s / 4), c[0], c[1], c[2], c[3]);
                           }
                       });
}

bool OmekCsc::ExportCineonRgba10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, __LINE__, "OmekIo::ExportCineonRgba10Swap", out, written, outSize, outPitch, in, inSize,
                       width, height, bottomUp, 4 * RgbaWords(width), [&](const char* src, unsigned char* dst) {
                           const std::int64_t samples = 4LL * width;
                           // Runs over words, so that each is built fully and stored once,
                           // including the last one.
                           for (std::int64_t w = 0; w < RgbaWords(width); ++w) {
                               std::uint32_t word = 0;
                               for (int k = 0; k < 3; ++k) {
                                   const std::int64_t s = 3 * w + k;
                                   // Past the last sample the fields stay 0, and the source is not
                                   // read beyond its row. With width 1, word 1 holds only the
                                   // alpha in its top field.
                                   if (s < samples)
                                       word |= (Component(src + 8 * (s / 4), static_cast<int>(s % 4)) >> 6)
                                               << kCineonShift[k];
                               }
                               PutBe32(dst + 4 * w, word);
                           }
                       });
}
