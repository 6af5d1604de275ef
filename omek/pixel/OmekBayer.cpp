// Bayer mosaic converters. Every member checks its sizes in 64-bit
// arithmetic before it reads or writes a byte; stored row r holds image row
// r, or image row height - 1 - r when bottomUp is set.

#include "omek/pixel/OmekBayer.h"

#include "omek/pixel/OmekDebayer.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekRgbConvert.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>

using namespace OmekPixelFrame;

namespace {

const char* const kSource = OMEK_BAYER_SOURCE;

// Component index (0 R, 1 G, 2 B) by cfa - 1 and (y mod 2) x 2 + (x mod 2).
const int kCell[4][4] = {
    {1, 0, 2, 1}, // GRBG
    {0, 1, 1, 2}, // RGGB
    {1, 2, 0, 1}, // GBRG
    {2, 1, 1, 0}, // BGGR
};

inline std::int64_t Pairs(int width)
{
    return (static_cast<std::int64_t>(width) + 1) / 2;
}

bool ExportMosaic(const char* member, int line, int cfa, bool dpx, char* out, int* written, int outSize, int pitch,
                  const char* in, int inSize, int width, int height, bool bottomUp)
{
    const std::int64_t minPitch = dpx ? 4 * Pairs(width) : 2LL * width;
    return ExportFrame(kSource, line, member, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                       minPitch, [&](const char* src, unsigned char* dst) {
                           // The pattern phase follows the image row.
                           const int y = static_cast<int>((src - in) / (8LL * width));
                           for (int x = 0; x < width; ++x) {
                               const char* p = src + 8LL * x;
                               const std::uint32_t v = Component(p, kCell[cfa - 1][(y & 1) * 2 + (x & 1)]);
                               if (!dpx)
                                   PutBe16(dst + 2LL * x, v);
                           }
                           if (dpx)
                               for (std::int64_t k = 0; k < Pairs(width); ++k) {
                                   const int x = static_cast<int>(2 * k);
                                   const std::uint32_t lo = Component(src + 8LL * x, kCell[cfa - 1][(y & 1) * 2]);
                                   const std::uint32_t hi =
                                       x + 1 < width ? Component(src + 8LL * (x + 1), kCell[cfa - 1][(y & 1) * 2 + 1])
                                                     : 0;
                                   PutBe32(dst + 4 * k, hi << 16 | lo);
                               }
                       });
}

} // namespace

unsigned OmekBayer::GetSample(int cfa, unsigned r, unsigned g, unsigned b, int x, int y)
{
    if (cfa < 1 || cfa > 4)
        return 0;
    const unsigned rgb[3] = {r, g, b};
    return rgb[kCell[cfa - 1][(y & 1) * 2 + (x & 1)]];
}

bool OmekBayer::ImportMono16LeNearestNeighbor(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                              int height, bool bottomUp, int cfa)
{
    const char* member = "OmekIo::ImportMono16LeNearestNeighbor";
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 4 * Pairs(width))) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    if (cfa < 1 || cfa > 4) {
        Fail(kSource, __LINE__, member, "unsupported cfa");
        return false;
    }
    const int* cell = kCell[cfa - 1];
    auto stored = [&](int r) {
        return reinterpret_cast<const unsigned char*>(in) + StoredRow(r, height, bottomUp) * pitch;
    };
    for (int y = 0; y < height; y += 2) {
        // An odd height leaves the last row without a partner: it pairs with
        // the row above it, which has the same colour phase as the missing one.
        const int partner = y + 1 < height ? y + 1 : (y >= 1 ? y - 1 : y);
        const unsigned char* rows[2] = {stored(y), stored(partner)};
        char* dst[2] = {out + 8LL * width * y, y + 1 < height ? out + 8LL * width * (y + 1) : nullptr};
        for (int x = 0; x < width; x += 2) {
            std::uint32_t rgb[3] = {0, 0, 0};
            std::uint32_t greens = 0;
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t v = Le16(rows[k >> 1] + 2LL * (x + (k & 1)));
                if (cell[k] == 1)
                    greens += v;
                else
                    rgb[cell[k]] = v;
            }
            rgb[1] = greens >> 1;
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2 && x + c < width; ++c)
                    if (dst[r])
                        StorePixel(dst[r] + 8LL * (x + c), rgb[0], rgb[1], rgb[2], 65535);
        }
    }
    return true;
}

bool OmekBayer::ImportBayer16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR, double gainG,
                                double gainB, int black)
{
    const char* member = "OmekIo::ImportBayer16Le";
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 2LL * width)) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    if (debayer == -1) {
        Fail(kSource, __LINE__, member, "debayer == OmekDebayerNone");
        return false;
    }
    if (debayer == 0) {
        if (OmekPixelConvert::ImportMono16(out, outSize, in, inSize, pitch, width, height, bottomUp))
            return true;
        Fail(kSource, __LINE__, member, "ImportMono16Le() failed");
        return false;
    }
    const bool packed = static_cast<std::int64_t>(pitch) == 2LL * width;
    if (debayer != 3 && !packed)
        Fail(kSource, __LINE__, member, "unsupported line pitch - falling back to nearest neighbor");
    if (debayer == 3 || !packed) {
        if (ImportMono16LeNearestNeighbor(out, outSize, in, inSize, pitch, width, height, bottomUp, cfa))
            return true;
        Fail(kSource, __LINE__, member, "ImportMono16LeNearestNeighbor() failed");
        return false;
    }
    if (cfa < 1 || cfa > 4) {
        Fail(kSource, __LINE__, member, "unsupported cfa");
        return false;
    }
    QemCore::Blob own;
    const char* mosaic = in;
    if (bottomUp) {
        QemCore::Blob* buffer = temp ? temp : &own;
        const int bytes = pitch * height; // inSize covers it
        if (!buffer->Request(bytes)) {
            Fail(kSource, __LINE__, member, "!p_temp->Request( pitch * height )");
            return false;
        }
        for (int r = 0; r < height; ++r)
            std::memcpy(buffer->data + static_cast<std::int64_t>(pitch) * r,
                        in + static_cast<std::int64_t>(pitch) * (height - 1 - r), static_cast<std::size_t>(pitch));
        mosaic = buffer->data;
    }
    bool ok;
    if (debayer == 1)
        ok = Debayer(out, mosaic, width, height, 16, cfa, 4, 4, false, false, 1.0, 1.0, 1.0, 0);
    else if (debayer == 4)
        ok = Debayer(out, mosaic, width, height, 16, cfa, 2, 2, true, true, gainR, gainG, gainB, black);
    else
        ok = Debayer(out, mosaic, width, height, 16, cfa, 4, 4, true, false, 1.0, 1.0, 1.0, 0);
    if (!ok) {
        Fail(kSource, __LINE__, member, "Debayer() failed");
        return false;
    }
    return true;
}

bool OmekBayer::ImportDpxV2Bayer10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR,
                                     double gainG, double gainB, int black)
{
    const char* member = "OmekIo::ImportDpxV2Bayer10Le";
    const std::int64_t words = (static_cast<std::int64_t>(width) + 2) / 3;
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 4 * words)) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    const std::int64_t bytes = 2LL * width * height; // below outSize / 4, so it fits an int
    QemCore::Blob own;
    QemCore::Blob* buffer = temp ? temp : &own;
    if (!buffer->Request(static_cast<int>(bytes))) {
        Fail(kSource, __LINE__, member, "!p_temp->Request( 2 * width * height )");
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = reinterpret_cast<const unsigned char*>(in) + StoredRow(y, height, bottomUp) * pitch;
        unsigned char* dst = reinterpret_cast<unsigned char*>(buffer->data) + 2LL * width * y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t w = Le32(src + 4LL * (x / 3));
            PutLe16(dst + 2LL * x, (w >> (2 + 10 * (x % 3)) & 0x3FF) * 64);
        }
    }
    return ImportBayer16Le(out, outSize, buffer->data, static_cast<int>(bytes), 2 * width, width, height, false, cfa,
                           debayer, nullptr, gainR, gainG, gainB, black);
}

bool OmekBayer::ImportMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp)
{
    return ImportFrame(kSource, __LINE__, "OmekBayer::ImportMono16Be", out, outSize, in, inSize, pitch, width, height,
                       bottomUp, 4 * Pairs(width), [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, src += 2, dst += 8) {
                               const std::uint32_t v = Be16(src);
                               StorePixel(dst, v, v, v, 65535);
                           }
                       });
}

bool OmekBayer::ImportDpxMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp)
{
    if (width % 2) {
        Fail(kSource, __LINE__, "OmekBayer::ImportDpxMono16Be", "invalid parameters");
        return false;
    }
    return ImportFrame(kSource, __LINE__, "OmekBayer::ImportDpxMono16Be", out, outSize, in, inSize, pitch, width,
                       height, bottomUp, 4 * Pairs(width), [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; x += 2, src += 4, dst += 16) {
                               const std::uint32_t w = Be32(src);
                               StorePixel(dst, w & 0xFFFF, w & 0xFFFF, w & 0xFFFF, 65535);
                               StorePixel(dst + 8, w >> 16, w >> 16, w >> 16, 65535);
                           }
                       });
}

#define QEM_BAYER_EXPORT(NAME, MEMBER, CFA, DPX)                                                                       \
    bool OmekBayer::NAME(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,       \
                         int height, bool bottomUp)                                                                    \
    {                                                                                                                  \
        return ExportMosaic(MEMBER, __LINE__, CFA, DPX, out, written, outSize, pitch, in, inSize, width, height,       \
                            bottomUp);                                                                                 \
    }

QEM_BAYER_EXPORT(ExportMono16BeGrbg, "OmekBayer::ExportMono16Be", 1, false)
QEM_BAYER_EXPORT(ExportMono16BeRggb, "OmekBayer::ExportMono16Be", 2, false)
QEM_BAYER_EXPORT(ExportMono16BeGbrg, "OmekBayer::ExportMono16Be", 3, false)
QEM_BAYER_EXPORT(ExportMono16BeBggr, "OmekBayer::ExportMono16Be", 4, false)
QEM_BAYER_EXPORT(ExportDpxMono16BeGrbg, "OmekBayer::ExportDpxMono16Be", 1, true)
QEM_BAYER_EXPORT(ExportDpxMono16BeRggb, "OmekBayer::ExportDpxMono16Be", 2, true)
QEM_BAYER_EXPORT(ExportDpxMono16BeGbrg, "OmekBayer::ExportDpxMono16Be", 3, true)
QEM_BAYER_EXPORT(ExportDpxMono16BeBggr, "OmekBayer::ExportDpxMono16Be", 4, true)
